#pragma once

// Patterns read from outside (pattern files, user defaults) are brought into
// the ranges the editors and generators rely on: the grid within 2…32, notes
// whose step lies outside the grid dropped, lengths fitted into the grid,
// pitches and velocities within 0…127.

#include "core/RhythmPattern.h"
#include "core/SavedMelodyPattern.h"
#include "core/SavedPercussionPattern.h"
#include "core/SavedRhythmGuitarPattern.h"

#include <cstddef>

namespace quillaro {

SavedRhythmGuitarPattern validatedPattern(SavedRhythmGuitarPattern pattern);
SavedMelodyPattern validatedPattern(SavedMelodyPattern pattern);
SavedPercussionPattern validatedPattern(SavedPercussionPattern pattern);
// The older bass-and-chord form: one bass and one chord flag per step.
RhythmPattern validatedPattern(RhythmPattern pattern);

// The most notes of a pattern file that are read. Moving notes does not
// remove those where they land, so a grid may hold more notes than cells; this
// many (the cells of the largest grid, 32 steps × 128 pitches) is far past any
// pattern made by hand, and far short of the count that stalls the editors.
inline constexpr std::size_t kMaxPatternNotes = 4096;

// Fails with a DecodeError on its "notes" when more than kMaxPatternNotes of a
// pattern's notes start inside its grid (steps within 2…32); such a file is
// refused. Notes past the grid are not counted: validatedPattern drops them.
void requireNoteCountWithinLimit(const SavedRhythmGuitarPattern& pattern);
void requireNoteCountWithinLimit(const SavedMelodyPattern& pattern);
void requireNoteCountWithinLimit(const SavedPercussionPattern& pattern);

} // namespace quillaro
