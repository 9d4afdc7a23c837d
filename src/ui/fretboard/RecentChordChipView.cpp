/*
 * Builds a chip for one recent chord preset and wires its gestures to the fretboard and timeline
 * models. A click applies the preset and strums; a drag carries the chord with its resolved name;
 * a right-click opens a voicing popover whose actions apply, copy or insert the chord. A
 * subscription to the fretboard's frets restyles the chip whenever the fretboard starts or stops
 * matching this preset. Sound goes to track 0's channel and port, and strumming does nothing
 * without a MIDI manager.
 */
#include "ui/fretboard/RecentChordChipView.h"

#include "audio/MIDIManager.h"
#include "core/ChordVoicingEngine.h"
#include "model/FretboardModel.h"
#include "model/TimelineModel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/RightClickCapture.h"
#include "ui/fretboard/ChordVoicingPopover.h"
#include "ui/fretboard/TrackAudition.h"

namespace quillaro {

namespace {
constexpr int track0 = 0;
}

RecentChordChipView::RecentChordChipView(ChordPreset recent, FretboardModel& fretboard, TimelineModel& timeline,
                                         std::shared_ptr<MIDIManager> midi, QWidget* parent)
    : ChordDragChip(parent), recent_(std::move(recent)), fretboard_(fretboard), timeline_(timeline),
      midi_(std::move(midi))
{
    setToolTip(toolTipText());
    // The name is resolved when the drag starts, so it follows the current chord analysis.
    setDragChord([this] { return Chord{resolvedName(), recent_.frets}; });
    setClickAction([this] {
        fretboard_.applyPreset(recent_);
        // Strums what the fretboard holds after the preset has been applied.
        strum(fretboard_.frets.get());
    });
    // The actions are built on each call of this factory; each one captures the chip.
    voicingPopover_ = new ChordVoicingPopover(
        this, [this] { return track0Audition(timeline_); },
        [this] {
            VoicingPopoverActions actions;
            actions.onSelect = [this](const ChordVoicingCandidate& c) {
                fretboard_.applyVoicing(c);
                strum(c.frets);
            };
            actions.onCopy = [this] { timeline_.copyChord(resolvedName(), recent_.frets); };
            actions.onInsertAtHead = [this] { insertAt(0); };
            // An index equal to the block count places the new block after the last one.
            actions.onAppendToEnd = [this] { insertAt(std::int64_t(timeline_.blocks.get().size())); };
            return actions;
        },
        midi_);
    onRightClick(this, [this] { openVoicingPopover(); });
    // Keeps the chip's highlight in step with the fretboard; the constructor refreshes once right
    // away for the initial state.
    fretsSubscription_ = fretboard_.frets.subscribe([this](const std::vector<int>&) { refresh(); });
    refresh();
}

QString RecentChordChipView::toolTipText()
{
    return QStringLiteral("左クリックで試聴 ／ ドラッグでタイムラインへ配置 ／ 右クリックで他の押さえ方候補を表示");
}

std::string RecentChordChipView::resolvedName() const
{
    std::string name = FretboardTheory::analyzeChord(recent_.frets);
    // An empty analysis falls back to the preset's stored name.
    return name.empty() ? recent_.name : name;
}

bool RecentChordChipView::isCurrent() const
{
    // Exact vector equality: the same frets in a list of a different length count as a different
    // shape.
    return fretboard_.frets.get() == recent_.frets;
}

void RecentChordChipView::strum(const std::vector<int>& frets)
{
    if (!midi_)
        return;
    const TrackAudition target = track0Audition(timeline_);
    midi_->strum(frets, target.channel, target.port, strumSpeedMs, track0);
}

void RecentChordChipView::insertAt(std::int64_t index)
{
    // The preset is applied first so that activeNotes() reflects this shape when the block is
    // inserted.
    fretboard_.applyPreset(recent_);
    timeline_.insertChordBlock(resolvedName(), recent_.frets, fretboard_.activeNotes(), index, true);
}

void RecentChordChipView::openVoicingPopover()
{
    voicingPopover_->state().open(resolvedName(), recent_.frets);
}

void RecentChordChipView::refresh()
{
    const bool current = isCurrent();
    Chip chip;
    chip.label.spacing = 4;
    chip.label.color = colors::primaryLabel();
    chip.label.parts = {LabelPart::makeSymbol("speaker.wave.2.fill", 8).inColor(colors::cyan()),
                        LabelPart::makeText(QString::fromStdString(resolvedName()), systemFont(10.5, FontWeight::bold))};
    chip.style.paddingH = 7;
    chip.style.paddingV = 3;
    chip.style.cornerRadius = 5;
    // The current chip gets a stronger fill and a full-strength outline.
    chip.style.fill = colors::cyan(current ? 0.35 : 0.12);
    chip.style.outline = current ? colors::cyan() : colors::cyan(0.4);
    chip.style.outlineWidth = 1.2;
    setChip(chip);
}

} // namespace quillaro
