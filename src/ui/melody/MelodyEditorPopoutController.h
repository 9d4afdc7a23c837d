#pragma once

// The window in which the melody pattern editor opens enlarged. Created on
// first use, given a fresh enlarged editor at every opening and only hidden
// when closed; `isOpen` tells the inline editor's pop-out button whether it
// shows.

#include "core/Published.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quillaro {

class FretboardModel;
class MelodyPatternEditorView;
class TimelineModel;

// The pop-out window: closing it only hides it.
class MelodyEditorPopoutWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 960;
    static constexpr int defaultHeight = 480;
    static constexpr int minimumWidth = 620;
    static constexpr int minimumHeight = 300;

    MelodyEditorPopoutWindow();

    MelodyPatternEditorView* editor() const { return editor_; }
    // Replaces the editor by `editor` (the previous one is deleted).
    void setEditor(MelodyPatternEditorView* editor);

Q_SIGNALS:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<MelodyPatternEditorView> editor_;
};

class MelodyEditorPopoutController : public QObject {
    Q_OBJECT
public:
    static constexpr int newWindowScrollDelayMs = 50;

    static MelodyEditorPopoutController& shared();

    // True from the showing of the window until its closing has been processed.
    Published<bool> isOpen{false};

    MelodyEditorPopoutWindow* window() const { return window_; }

    // Closes the window while it is open and visible, else opens it.
    void toggle(TimelineModel& timeline, FretboardModel& fretboard);
    // Shows the window (made on first use) with a new enlarged editor of the models.
    void open(TimelineModel& timeline, FretboardModel& fretboard);
    // Hides the window, if there is one.
    void close();
    // The models go away: the window is closed and its editor deleted.
    void releaseEditor();
    // Deletes the window (before the application object goes).
    void destroyWindow();

private:
    MelodyEditorPopoutController() = default;

    QPointer<MelodyEditorPopoutWindow> window_;
};

} // namespace quillaro
