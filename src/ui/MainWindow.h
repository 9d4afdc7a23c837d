#pragma once

// The program's one window. It owns the window's fretboard and timeline
// models and stacks, top to bottom: the toolbar, a vertically scrolling area
// (measure-edit banner, upper-studio row of the fretboard and the three
// pattern editors, timeline), the timeline's horizontal scroll bar, a
// separator and the status line. When first shown it binds the models,
// restores the last project and starts the autosave.
//
// Each region is made by one factory function in MainWindow.cpp; a region
// whose view does not exist yet is a plain placeholder of its size.

#include "core/Published.h"

#include <QMainWindow>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QMenu;
class QScrollArea;
class QSessionManager;

namespace quillaro {

class AppTermination;
class FretboardModel;
class MIDIManager;
class StatusLine;
class TimelineModel;

// "Quillaro" for the untitled project, else "Quillaro - " and the name;
// " (未保存)" appended while there are unsaved changes.
QString mainWindowTitle(const std::string& projectName, bool hasUnsavedChanges);

// The window at its first launch: the toolbar row's ideal width and the
// window's ideal content height, each within the screen's available area
// but never below the window's minimum, centred on that area.
QRect firstLaunchWindowGeometry(int toolbarIdealWidth, int idealHeight, const QRect& available);

// A remembered window frame within the screen's available area: moved up
// and left until its right and bottom edges are inside, then cut to the area
// where it is still larger. A frame inside the area stays as it is.
QRect fitWindowFrame(const QRect& frame, const QRect& available);

// The measure-edit banner is shown while the edited measure exists.
bool measureEditBannerPresent(std::optional<std::int64_t> editingMeasureIndex, std::size_t measureCount);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1080;
    static constexpr int defaultHeight = 740;
    static constexpr int minimumWidth = 1000;
    static constexpr int minimumHeight = 700;
    static constexpr int upperStudioHeight = 230;

    // `midi` is the sound engine the window's models play through and bind
    // for project persistence (the shared one in the program).
    explicit MainWindow(MIDIManager& midi, QWidget* parent = nullptr);
    ~MainWindow() override;

    TimelineModel& timeline() { return *timeline_; }
    FretboardModel& fretboard() { return *fretboard_; }
    MIDIManager& midi() { return midi_; }

    // The menu bar's commands, for the tests.
    struct MenuActions {
        QAction* undo = nullptr;
        QAction* redo = nullptr;
        QAction* newProject = nullptr;
        QAction* open = nullptr;
        QMenu* openRecent = nullptr;
        QAction* save = nullptr;
        QAction* saveAs = nullptr;
        QAction* exportMP3 = nullptr;
        QAction* revert = nullptr;
        QAction* quit = nullptr;
        QAction* togglePlay = nullptr;
        QAction* rewind = nullptr;
        QAction* centerFollow = nullptr;
        QAction* gpuOverlay = nullptr;
    };
    const MenuActions& menuActions() const { return actions_; }
    AppTermination& termination() { return *termination_; }

    // SIGTERM quits on the main thread without asking (the autosave keeps the work).
    void installTerminationSignal();
    // The end of the desktop session: asks to quit when the session manager
    // lets it; cancels the session's end when the user cancels.
    void handleSessionEnd(QSessionManager& manager);

    // Binds the fretboard into the timeline, restores the last project and
    // starts the autosave; runs once, on the first show (or when called).
    void runStartUpSteps();
    bool hasRunStartUpSteps() const { return startedUp_; }

    // Puts the window where it was when last closed, fitted by
    // fitWindowFrame() into the available area of the screen it lands on, or
    // on its first launch by firstLaunchWindowGeometry() on that area.
    // `available` stands for the screen's area where given.
    void placeWindow(std::optional<QRect> available = std::nullopt);
    // Stores the window's size and position for the next launch.
    void rememberGeometry() const;
    static constexpr const char* geometryDefaultsKey = "mainWindowGeometry";

    QWidget* toolbar() const { return toolbar_; }
    // The height that shows the whole content without scrolling: the menu
    // bar, toolbar, upper studio, every lane, scroll bar and status line.
    int idealHeight() const;

protected:
    void showEvent(QShowEvent* event) override;
    // Closing the window asks to quit.
    void closeEvent(QCloseEvent* event) override;

private:
    // ---- Regions, one factory each ----
    QWidget* makeToolbarRegion();
    QWidget* makeBannerRegion();
    QWidget* makeFretboardRegion();
    QWidget* makeMelodyEditorRegion();
    QWidget* makeRhythmEditorRegion();
    QWidget* makePercussionEditorRegion();
    QWidget* makeTimelineRegion();
    QWidget* makeScrollBarRegion();
    QWidget* makeStatusLineRegion();

    void buildLayout();
    void buildMenus();
    void refreshMenus();
    void fillRecentMenu();
    QWidget* makeUpperStudioRow();
    void updateTitle();

    MIDIManager& midi_;
    std::unique_ptr<FretboardModel> fretboard_;
    std::unique_ptr<TimelineModel> timeline_;
    std::unique_ptr<AppTermination> termination_;
    MenuActions actions_;
    QWidget* toolbar_ = nullptr;
    QScrollArea* studio_ = nullptr;
    StatusLine* statusLine_ = nullptr;
    bool startedUp_ = false;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
