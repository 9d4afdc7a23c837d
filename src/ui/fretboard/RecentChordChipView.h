#pragma once

// One recent chord of the fretboard editor as a chip: a click puts the shape
// back on the fretboard and strums it, a drag carries it to the timeline, a
// right-click opens the chip's own voicing popover (apply, copy, insert at
// the head or append as a new measure).

#include <memory>
#include <string>

#include "core/ChordPreset.h"
#include "core/Published.h"
#include "ui/fretboard/ChordDragChip.h"

namespace quillaro {

class ChordVoicingPopover;
class FretboardModel;
class MIDIManager;
class TimelineModel;

class RecentChordChipView : public ChordDragChip {
    Q_OBJECT
public:
    static constexpr int strumSpeedMs = 25;

    RecentChordChipView(ChordPreset recent, FretboardModel& fretboard, TimelineModel& timeline,
                        std::shared_ptr<MIDIManager> midi, QWidget* parent = nullptr);

    const ChordPreset& recent() const { return recent_; }
    // The numbered name of the shape (else its base name, else the stored name).
    std::string resolvedName() const;
    // The fretboard holds this shape.
    bool isCurrent() const;
    ChordVoicingPopover* voicingPopover() const { return voicingPopover_; }

    static QString toolTipText();

    // The popover's actions.
    void insertAt(std::int64_t index);
    void openVoicingPopover();

private:
    void refresh();
    void strum(const std::vector<int>& frets);

    ChordPreset recent_;
    FretboardModel& fretboard_;
    TimelineModel& timeline_;
    std::shared_ptr<MIDIManager> midi_;
    ChordVoicingPopover* voicingPopover_ = nullptr;
    Subscription fretsSubscription_;
};

} // namespace quillaro
