#pragma once

// The toolbar's MIDI export group: a menu that saves the song as one
// multitrack MIDI file or one file per track, and a drag source that hands
// the whole arrangement to another program as a MIDI file (a click shows the
// file in the file manager instead).

#include <QPointF>
#include <QWidget>

#include "ui/ChipButton.h"
#include "ui/MenuItem.h"

class QMimeData;

namespace quillaro {

class TimelineModel;

// "MIDI一括貼付": writes the song to the temporary MIDI file at every drag
// start and every click.
class MIDIDragSource : public QWidget {
    Q_OBJECT
public:
    explicit MIDIDragSource(TimelineModel& timeline, QWidget* parent = nullptr);

    // Writes the file and returns what a drag carries: the file's URL, or
    // nothing when the file could not be written.
    QMimeData* makeDragData();
    // Writes the file and shows it in the file manager.
    void revealFile();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TimelineModel& timeline_;
    Chip chip_;
    QPointF pressPosition_;
    bool pressed_ = false;
};

class MIDIExportGroup : public QWidget {
    Q_OBJECT
public:
    explicit MIDIExportGroup(TimelineModel& timeline, QWidget* parent = nullptr);

    MenuItems exportMenuItems();

private:
    TimelineModel& timeline_;
};

} // namespace quillaro
