#pragma once

// The voicing popover of one host (the editor's chord chip, a recent chip, a
// chord-position cell): owns the host's ChordVoicingPopoverState and shows
// ChordVoicingPopoverContentView in a popover below the anchor while the
// state's isPresented holds. A dismissal by the system (a click outside,
// Escape) sets isPresented back to false.
//
// A host calls state().open(chordName, frets) on a right-click. The audition
// target and the actions are asked for each time the popover appears.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "core/Published.h"
#include "ui/Popover.h"
#include "ui/fretboard/ChordVoicingPopoverContentView.h"
#include "ui/fretboard/ChordVoicingPopoverState.h"
#include "ui/fretboard/TrackAudition.h"

class QWidget;

namespace quillaro {

class MIDIManager;
class TimelineModel;

class ChordVoicingPopover : public QObject {
    Q_OBJECT
public:
    ChordVoicingPopover(QWidget* anchor, std::function<TrackAudition()> audition,
                        std::function<VoicingPopoverActions()> actions, std::shared_ptr<MIDIManager> midi);
    ~ChordVoicingPopover() override;

    ChordVoicingPopoverState& state() { return state_; }
    // While presented: the popover window and its content.
    Popover* popover() const { return popover_; }
    ChordVoicingPopoverContentView* content() const;

private:
    void presentedChanged(bool presented);
    void popoverClosed();
    void releasePopover();

    QWidget* anchor_;
    std::function<TrackAudition()> audition_;
    std::function<VoicingPopoverActions()> actions_;
    std::shared_ptr<MIDIManager> midi_;
    ChordVoicingPopoverState state_;
    QPointer<Popover> popover_;
    Subscription presentedSubscription_;
};

// The actions of a measure's chord-position cell: a chosen voicing replaces
// the measure's chord (after `clearSelection`) and is played once on the
// cell's track; copy puts the measure's chord as it is now on the clipboard.
// No insert actions.
VoicingPopoverActions measureVoicingActions(TimelineModel& timeline, std::int64_t measureIndex,
                                            TrackAudition cellTrack, std::function<void()> clearSelection);

} // namespace quillaro
