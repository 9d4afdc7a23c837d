#pragma once

// The toolbar's transport group: rewind, play/stop, the loop switch with the
// loop-range menu, centre follow and the tempo control.

#include <QWidget>

#include "core/Published.h"
#include "ui/MenuItem.h"

namespace quillaro {

class BPMControlView;
class ChipButton;
class TimelineModel;

class TransportGroup : public QWidget {
    Q_OBJECT
public:
    explicit TransportGroup(TimelineModel& timeline, QWidget* parent = nullptr);
    ~TransportGroup() override;

    MenuItems loopRangeMenuItems();
    BPMControlView* tempoControl() const { return tempo_; }

private:
    void refresh();

    TimelineModel& timeline_;
    ChipButton* rewind_ = nullptr;
    ChipButton* playStop_ = nullptr;
    ChipButton* loop_ = nullptr;
    ChipButton* loopRange_ = nullptr;
    ChipButton* follow_ = nullptr;
    BPMControlView* tempo_ = nullptr;
    SubscriptionBag watches_;
};

} // namespace quillaro
