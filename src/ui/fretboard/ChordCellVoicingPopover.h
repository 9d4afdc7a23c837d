#pragma once

// The voicing popover of the chord-position cells: a right-click on a cell's
// chord name lists other voicings of the measure's chord; choosing one
// replaces the measure's chord and plays it on the cell's track.

namespace quillaro {

class ChordVoicingPopover;
class Guitar1MeasureCellView;

// Installs the chord-name hook of every chord-position cell, keeping the
// other hooks (main thread, once at start).
void installChordCellVoicingPopovers();

// The popover of a cell's chord name, made on first use (nullptr without a button).
ChordVoicingPopover* chordCellVoicingPopover(Guitar1MeasureCellView& cell);

} // namespace quillaro
