#pragma once

// Accompaniments derived from a chord alone (a keyboard part and a bass line
// in the style of the Guitar1 strum) or from the older bass/chord step flags.
// Events start over a full four-beat measure; each gets a fresh id.

#include <cstdint>
#include <vector>

#include "core/MeasureBlock.h"
#include "core/NoteEvent.h"
#include "core/RhythmStyle.h"

namespace quillaro {

/// Keyboard part: a bass note in 40…51, then chord hits of 60 + p0, 72 + p0
/// and 60 + p1 (p0 < p1 the two smallest pitch classes of the chord).
std::vector<NoteEvent> generatePianoEvents(const std::vector<std::uint8_t>& chordNotes, RhythmStyle style);

/// Bass line on the root (28…39, from the lowest chord note) and its fifth.
std::vector<NoteEvent> generateBassEvents(const std::vector<std::uint8_t>& chordNotes, RhythmStyle style);

/// The bass/chord flags of a measure as fixed drum notes 36 and 38.
std::vector<NoteEvent> generateRhythmTrackEvents(const MeasureBlock& block);

/// The bass/chord flags played with the chord's notes: alternating bass notes
/// and alternating chord sets.
std::vector<NoteEvent> generateSyncChordEvents(const std::vector<std::uint8_t>& chordNotes,
                                               std::int64_t subdivisions, const std::vector<bool>& bassSteps,
                                               const std::vector<bool>& chordSteps);

} // namespace quillaro
