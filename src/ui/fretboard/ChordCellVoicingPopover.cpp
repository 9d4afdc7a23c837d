/*
 * Gives each chord-position cell's chord-name button a voicing popover that is made on first use
 * and reused afterwards. installChordCellVoicingPopovers replaces only the chordNameContext hook.
 * That hook finds or creates the popover, then opens its state with the measure's chord name and
 * frets. The audition target and the select and copy actions are read from the cell each time the
 * popover appears.
 */
#include "ui/fretboard/ChordCellVoicingPopover.h"

#include "audio/MIDIManager.h"
#include "core/MeasureBlock.h"
#include "ui/cells/Guitar1MeasureCellView.h"
#include "ui/fretboard/ChordVoicingPopover.h"

namespace quillaro {

ChordVoicingPopover* chordCellVoicingPopover(Guitar1MeasureCellView& cell)
{
    QWidget* button = cell.chordNameButton();
    if (!button)
        return nullptr;
    // The lookup is limited to direct children of the button, so each button keeps exactly one
    // popover however often it is right-clicked.
    if (auto* existing = button->findChild<ChordVoicingPopover*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    // The popover is the button's child, so the cell outlives it.
    const auto audition = [&cell] { return trackAudition(cell.timeline(), cell.trackIndex()); };
    return new ChordVoicingPopover(
        button, audition,
        [&cell, audition] {
            // The block index is read when the actions are built. Choosing a voicing first clears
            // the cell's selected strings and reports the drag-state change, and only then
            // replaces the chord.
            return measureVoicingActions(cell.timeline(), cell.blockIdx(), audition(), [&cell] {
                cell.dragState().selectedStrings.clear();
                cell.dragStateChanged();
            });
        },
        MIDIManager::sharedPointer());
}

void installChordCellVoicingPopovers()
{
    // The current hooks are copied, one field is changed and the set is written back, so every
    // other hook stays as it was.
    Guitar1MeasureCellView::Hooks hooks = Guitar1MeasureCellView::hooks();
    hooks.chordNameContext = [](Guitar1MeasureCellView& cell, QWidget*) {
        const MeasureBlock* measure = cell.measure();
        ChordVoicingPopover* popover = chordCellVoicingPopover(cell);
        // Without a measure or without a chord-name button, a right-click does nothing.
        if (measure && popover)
            popover->state().open(measure->chordName, measure->guitarFrets);
    };
    Guitar1MeasureCellView::setHooks(std::move(hooks));
}

} // namespace quillaro
