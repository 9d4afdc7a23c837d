#pragma once

// The first row of the timeline panel: its title, the legend of the four
// parts, the "小節を挿入" menu (built each time it opens) and the two
// playback display toggles, centre follow and the playback overlay.

#include "core/Published.h"

#include <QWidget>

namespace quillaro {

class ChipButton;
class FretboardModel;
class TimelineModel;
struct Chip;

// The toggles' looks for their states.
Chip centerFollowChip(bool on);
Chip playbackOverlayChip(bool on);

class TimelineTitleRow : public QWidget {
    Q_OBJECT
public:
    TimelineTitleRow(TimelineModel& timeline, FretboardModel* fretboard, QWidget* parent = nullptr);

    ChipButton* insertMenuButton() const { return insert_; }
    ChipButton* centerFollowButton() const { return centerFollow_; }
    ChipButton* overlayButton() const { return overlay_; }

private:
    void refresh();

    TimelineModel& timeline_;
    ChipButton* insert_ = nullptr;
    ChipButton* centerFollow_ = nullptr;
    ChipButton* overlay_ = nullptr;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
