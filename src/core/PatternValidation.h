#pragma once

// Patterns read from outside (pattern files, user defaults) are brought into
// the ranges the editors and generators rely on: the grid within 2…32, notes
// whose step lies outside the grid dropped, lengths fitted into the grid,
// pitches and velocities within 0…127.

#include "core/RhythmPattern.h"
#include "core/SavedMelodyPattern.h"
#include "core/SavedPercussionPattern.h"
#include "core/SavedRhythmGuitarPattern.h"

namespace quillaro {

SavedRhythmGuitarPattern validatedPattern(SavedRhythmGuitarPattern pattern);
SavedMelodyPattern validatedPattern(SavedMelodyPattern pattern);
SavedPercussionPattern validatedPattern(SavedPercussionPattern pattern);
// The older bass-and-chord form: one bass and one chord flag per step.
RhythmPattern validatedPattern(RhythmPattern pattern);

// Fails with a DecodeError on its "notes" when more of a pattern's notes
// start inside its grid than the grid has cells (steps within 2…32 × rows:
// 128 pitches, 4 rhythm rows, 3 percussion rows), as none made here does;
// such a file is refused. Notes past the grid are not counted: validatedPattern
// drops them.
void requireNotesWithinGrid(const SavedRhythmGuitarPattern& pattern);
void requireNotesWithinGrid(const SavedMelodyPattern& pattern);
void requireNotesWithinGrid(const SavedPercussionPattern& pattern);

} // namespace quillaro
