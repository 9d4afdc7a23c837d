/*
 * Builds the small mute chip for one part of one measure and binds it to the timeline's measure
 * list. forMeasure reads the current flag and creates the button with a click action that asks the
 * timeline to toggle it. It then subscribes to `blocks`, so the chip is redrawn only when the
 * model's flag differs from what the button shows. setMuted rebuilds the chip and tooltip and
 * resizes the button to the new chip.
 */
#include "ui/cells/MeasureCellMuteButton.h"

#include "core/NotificationBatch.h"
#include "model/TimelineModel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace quillaro {

namespace {

Chip muteChip(bool isMuted)
{
    Chip chip;
    chip.label.spacing = 1.5;
    // When muted, the label is full white on a red fill; otherwise it is a dimmer label on a faint
    // white fill.
    chip.label.color = isMuted ? colors::white() : colors::white(0.68);
    chip.label.parts.push_back(LabelPart::makeSymbol(isMuted ? "speaker.slash.fill" : "speaker.wave.2.fill", 6.5));
    chip.label.parts.push_back(LabelPart::makeText(QStringLiteral("M"), systemFont(7, FontWeight::black)));
    chip.style.paddingH = 3.5;
    chip.style.paddingV = 0;
    chip.style.fixedHeight = 13;
    chip.style.cornerRadius = 2.5;
    chip.style.fill = isMuted ? colors::red(0.88) : colors::white(0.12);
    chip.style.outline = isMuted ? colors::red() : colors::white(0.2);
    chip.style.outlineWidth = 0.6;
    return chip;
}

} // namespace

MeasureCellMuteButton::MeasureCellMuteButton(bool isMuted, const QString& tooltip, std::function<void()> action,
                                             QWidget* parent)
    : ChipButton(parent), action_(std::move(action))
{
    setMuted(isMuted, tooltip);
    // A click only runs action_, and an empty action makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_();
    });
}

void MeasureCellMuteButton::setMuted(bool isMuted, const QString& tooltip)
{
    isMuted_ = isMuted;
    setToolTip(tooltip);
    setChip(muteChip(isMuted));
    // The chip's content changes the size hint, so the button is resized after every setChip.
    resize(sizeHint());
}

QString MeasureCellMuteButton::tooltipFor(int trackIndex, std::int64_t measureIndex, bool isMuted)
{
    const char* part = nullptr;
    // Only indices 1–3 have part names; any other index returns an empty tooltip.
    switch (trackIndex) {
    case 1: part = "主旋律/アドリブ"; break;
    case 2: part = "リズム和音"; break;
    case 3: part = "パーカッション"; break;
    default: return {};
    }
    // The measure number is shown 1-based, and the ending depends on the current state: the unmute
    // phrasing while muted, the mute-only phrasing otherwise.
    return QStringLiteral("小節 %1 の%2%3")
        .arg(measureIndex + 1)
        .arg(QString::fromUtf8(part))
        .arg(isMuted ? QStringLiteral("をミュート解除") : QStringLiteral("のみをミュート"));
}

MeasureCellMuteButton* MeasureCellMuteButton::forMeasure(TimelineModel& timeline, std::int64_t measureIndex,
                                                         int trackIndex, QWidget* parent)
{
    // A negative or out-of-range measure index reads as not muted. The timeline is captured by
    // reference here and in both callbacks below.
    auto mutedNow = [&timeline, measureIndex, trackIndex] {
        const MeasureList& blocks = timeline.blocks.get();
        return measureIndex >= 0 && std::size_t(measureIndex) < blocks.size()
               && blocks[std::size_t(measureIndex)].isTrackMutedInMeasure(trackIndex);
    };
    const bool muted = mutedNow();
    // A click does not change isMuted_ itself; the new flag arrives back through the blocks
    // subscription.
    auto* button = new MeasureCellMuteButton(muted, tooltipFor(trackIndex, measureIndex, muted), [&timeline, measureIndex, trackIndex] {
        timeline.toggleMeasureTrackMute(measureIndex, trackIndex);
    }, parent);
    // The subscription is kept in the button's member so that it belongs to that button.
    button->blocksSubscription_ = timeline.blocks.subscribe(
        NotificationBatch::coalesced([button, mutedNow, measureIndex, trackIndex] {
            const bool now = mutedNow();
            // Unrelated edits to the measure list leave the chip alone, because it is rebuilt only
            // when the flag differs.
            if (now != button->isMuted_)
                button->setMuted(now, tooltipFor(trackIndex, measureIndex, now));
        }));
    return button;
}

} // namespace quillaro
