#pragma once

// Patterns read from outside (pattern files, user defaults) are brought into
// the ranges the editors and generators rely on: the grid within 2…32, notes
// on no step of the largest grid dropped, lengths at least 1 and ending by
// the largest grid's end, pitches and velocities within 0…127. Notes past the
// pattern's own grid stay as they are: a grid shrunk after its notes were
// placed keeps them.

#include "core/RhythmPattern.h"
#include "core/SavedMelodyPattern.h"
#include "core/SavedPercussionPattern.h"
#include "core/SavedRhythmGuitarPattern.h"

#include <nlohmann/json.hpp>

namespace quillaro {

SavedRhythmGuitarPattern validatedPattern(SavedRhythmGuitarPattern pattern);
SavedMelodyPattern validatedPattern(SavedMelodyPattern pattern);
SavedPercussionPattern validatedPattern(SavedPercussionPattern pattern);
// The older bass-and-chord form: one bass and one chord flag per step.
RhythmPattern validatedPattern(RhythmPattern pattern);

// A pattern as the melody and percussion editors take it: validated, with the
// notes that start past its grid dropped and the others' lengths fitted into it.
SavedMelodyPattern fittedToGrid(SavedMelodyPattern pattern);
SavedPercussionPattern fittedToGrid(SavedPercussionPattern pattern);

// Fails with a DecodeError on its "notes" when a pattern holds more than
// stepgrid::kMaxNotes notes; such a file is refused.
void requireNoteCountWithinLimit(const SavedRhythmGuitarPattern& pattern);
void requireNoteCountWithinLimit(const SavedMelodyPattern& pattern);
void requireNoteCountWithinLimit(const SavedPercussionPattern& pattern);

// A pattern record read from outside (a pattern file, a stored library, a
// project's own libraries): refused past the note limit, then validated.
template <class Pattern>
Pattern readValidatedPattern(const nlohmann::json& value)
{
    Pattern pattern = Pattern::fromJson(value);
    if constexpr (requires { pattern.notes; })
        requireNoteCountWithinLimit(pattern);
    return validatedPattern(std::move(pattern));
}

} // namespace quillaro
