/*
 * Shows and hides one host's voicing popover by following its state's isPresented flag. When the
 * flag turns true, a Popover is created on the anchor, holding a content view built from a freshly
 * asked audition target and action set. When the flag turns false, or the popover closes by
 * itself, the popover is disconnected and deleted later, and the flag is reset to false.
 * measureVoicingActions supplies the select and copy actions for a measure's cell.
 */
#include "ui/fretboard/ChordVoicingPopover.h"

#include <QWidget>

#include "model/TimelineModel.h"
#include "ui/Popover.h"

namespace quillaro {

ChordVoicingPopover::ChordVoicingPopover(QWidget* anchor, std::function<TrackAudition()> audition,
                                         std::function<VoicingPopoverActions()> actions,
                                         std::shared_ptr<MIDIManager> midi)
    : QObject(anchor),
      anchor_(anchor),
      audition_(std::move(audition)),
      actions_(std::move(actions)),
      midi_(std::move(midi))
{
    // Every change of isPresented, whether made by the host, by the content or by popoverClosed,
    // goes through presentedChanged.
    presentedSubscription_ = state_.isPresented.subscribe([this](bool presented) { presentedChanged(presented); });
}

ChordVoicingPopover::~ChordVoicingPopover()
{
    // The subscription is dropped first, so a state change during teardown cannot call back into
    // this object.
    presentedSubscription_.reset();
    if (popover_) {
        // The popover is disconnected before it is deleted, so its closed signal cannot reach
        // popoverClosed while this object is being destroyed.
        popover_->disconnect(this);
        delete popover_.data();
    }
}

ChordVoicingPopoverContentView* ChordVoicingPopover::content() const
{
    return popover_ ? qobject_cast<ChordVoicingPopoverContentView*>(popover_->content()) : nullptr;
}

void ChordVoicingPopover::presentedChanged(bool presented)
{
    if (!presented) {
        if (popover_) {
            // releasePopover clears popover_ and disconnects it. The QPointer guards the close
            // call, and because the popover is already disconnected, its closed signal does not
            // re-enter popoverClosed.
            QPointer<Popover> closing = popover_;
            releasePopover();
            if (closing)
                closing->close();
        }
        return;
    }
    // An open popover or a deleted anchor means there is nothing to do.
    if (popover_ || !anchor_)
        return;
    // Without an audition function, the default TrackAudition supplies the channel and port.
    const TrackAudition target = audition_ ? audition_() : TrackAudition{};
    auto* popover = new Popover(anchor_);
    // With delete-on-close off, closing only hides the window. Deletion always goes through
    // releasePopover.
    popover->setAttribute(Qt::WA_DeleteOnClose, false);
    popover->setContent(new ChordVoicingPopoverContentView(state_, target.channel, target.port,
                                                           actions_ ? actions_() : VoicingPopoverActions{}, midi_));
    popover_ = popover;
    connect(popover, &Popover::closed, this, &ChordVoicingPopover::popoverClosed);
    popover->showFor(anchor_);
}

void ChordVoicingPopover::releasePopover()
{
    if (!popover_)
        return;
    Popover* popover = popover_;
    popover_ = nullptr;
    popover->disconnect(this);
    // deleteLater is used because this can run from inside the popover's own closed signal.
    popover->deleteLater();
}

void ChordVoicingPopover::popoverClosed()
{
    releasePopover();
    // The flag is set only if it is still true. The resulting presentedChanged(false) then finds
    // popover_ already null and does nothing.
    if (state_.isPresented.get())
        state_.isPresented.set(false);
}

VoicingPopoverActions measureVoicingActions(TimelineModel& timeline, std::int64_t measureIndex,
                                            TrackAudition cellTrack, std::function<void()> clearSelection)
{
    VoicingPopoverActions actions;
    // The lambda holds the timeline by reference, so the timeline must outlive the returned
    // actions. The order is: clear the selection, set the chord, then audition it on the cell's
    // channel and port.
    actions.onSelect = [&timeline, measureIndex, cellTrack, clearSelection](const ChordVoicingCandidate& c) {
        if (clearSelection)
            clearSelection();
        timeline.setMeasureChord(measureIndex, c.displayName, c.frets);
        timeline.auditionMeasureChord(measureIndex, cellTrack.channel, cellTrack.port);
    };
    const auto& blocks = timeline.blocks.get();
    // For an index outside the blocks, onCopy stays empty, and the content view then shows no copy
    // button.
    if (measureIndex >= 0 && std::size_t(measureIndex) < blocks.size()) {
        const auto& block = blocks[std::size_t(measureIndex)];
        // The name and frets are copied when the actions are built, which happens each time the
        // popover appears.
        actions.onCopy = [&timeline, name = block.chordName, frets = block.guitarFrets] {
            timeline.copyChord(name, frets);
        };
    }
    return actions;
}

} // namespace quillaro
