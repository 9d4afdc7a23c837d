#pragma once

// The toolbar's project controls: the project menu with the recent projects,
// open, save, save as, MP3 export (with its progress while an export runs),
// and undo and redo.

#include <QWidget>

#include "core/Published.h"
#include "ui/MenuItem.h"

namespace quillaro {

class AudioExporter;
class BusySpinner;
class ChipButton;
class FretboardModel;
class MIDIManager;
class ProjectManager;
class TimelineModel;

struct ToolbarModels {
    TimelineModel& timeline;
    FretboardModel& fretboard;
    ProjectManager& project;
    MIDIManager& midi;
    AudioExporter& audioExporter;
};

class ToolbarProjectGroup : public QWidget {
    Q_OBJECT
public:
    ToolbarProjectGroup(const ToolbarModels& models, QWidget* parent = nullptr);
    ~ToolbarProjectGroup() override;

    MenuItems projectMenuItems();
    QString mp3ToolTip() const;

    // The save button's action: the current file, or save as without one.
    void save();
    void exportMP3();

private:
    void refresh();

    ToolbarModels models_;
    ChipButton* menuButton_ = nullptr;
    ChipButton* saveButton_ = nullptr;
    ChipButton* mp3Button_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    ChipButton* undoButton_ = nullptr;
    ChipButton* redoButton_ = nullptr;
    SubscriptionBag watches_;
};

} // namespace quillaro
