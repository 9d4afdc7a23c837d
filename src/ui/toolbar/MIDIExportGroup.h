#pragma once

// The toolbar's MIDI export group: a menu that saves the song as one
// multitrack MIDI file or one file per track, and a drag source that hands
// the whole arrangement to another program as a MIDI file (a click shows the
// file in the file manager instead).

#include <QWidget>

#include "ui/ChipButton.h"
#include "ui/MIDIDragSource.h"
#include "ui/MenuItem.h"

namespace quillaro {

class TimelineModel;

class MIDIExportGroup : public QWidget {
    Q_OBJECT
public:
    explicit MIDIExportGroup(TimelineModel& timeline, QWidget* parent = nullptr);

    MenuItems exportMenuItems();

private:
    TimelineModel& timeline_;
};

} // namespace quillaro
