#pragma once

// The small "M" toggle in the header of the melody, rhythm-guitar and
// percussion cells: whether that part is muted in one measure. It keeps no
// state of its own; bound to a measure it shows the model's flag and a click
// flips it.

#include "core/Published.h"
#include "ui/ChipButton.h"

#include <cstdint>
#include <functional>

namespace quillaro {

class TimelineModel;

class MeasureCellMuteButton : public ChipButton {
    Q_OBJECT
public:
    MeasureCellMuteButton(bool isMuted, const QString& tooltip, std::function<void()> action,
                          QWidget* parent = nullptr);

    // A button bound to the part at `trackIndex` (1 melody, 2 rhythm guitar,
    // 3 percussion) of one measure: it follows the measure's mute flag and a
    // click toggles it through the model.
    static MeasureCellMuteButton* forMeasure(TimelineModel& timeline, std::int64_t measureIndex, int trackIndex,
                                             QWidget* parent = nullptr);

    // "小節 N の主旋律/アドリブのみをミュート" and its unmute form, for the part
    // at `trackIndex`; empty for other indices.
    static QString tooltipFor(int trackIndex, std::int64_t measureIndex, bool isMuted);

    bool isMuted() const { return isMuted_; }
    void setMuted(bool isMuted, const QString& tooltip);

private:
    bool isMuted_ = false;
    std::function<void()> action_;
    Subscription blocksSubscription_;
};

} // namespace quillaro
