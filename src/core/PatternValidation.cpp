#include "core/PatternValidation.h"

#include "core/DecodeError.h"
#include "core/StepGridEdits.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace quillaro {

namespace {

// Keeps the grid within 2…32 and every note within the largest grid: the
// notes on none of its steps are dropped, lengths end by its end and are at
// least 1. No edit makes a note past that; notes past the pattern's own grid
// stay as they are.
template <class Note>
void boundNotes(std::int64_t& subdivisions, std::vector<Note>& notes)
{
    subdivisions = stepgrid::clampedSteps(subdivisions);
    std::erase_if(notes, [](const Note& n) { return n.stepIndex < 0 || n.stepIndex >= stepgrid::kMaxSteps; });
    for (Note& n : notes)
        n.durationSteps = stepgrid::fitLength(n.durationSteps, stepgrid::kMaxSteps, n.stepIndex);
}

// Drops the notes that start past the grid and fits the others' lengths into it.
template <class Pattern>
Pattern fitted(Pattern pattern)
{
    pattern = validatedPattern(std::move(pattern));
    stepgrid::dropBeyondGrid(pattern.notes, pattern.subdivisions, true);
    return pattern;
}

template <class Note>
void requireAtMostMaxNotes(const char* record, const std::vector<Note>& notes)
{
    if (notes.size() > stepgrid::kMaxNotes)
        throw DecodeError(std::string(record) + ".notes: " + std::to_string(notes.size()) + " notes, more than the "
                          + std::to_string(stepgrid::kMaxNotes) + " a pattern may hold");
}

} // namespace

void requireNoteCountWithinLimit(const SavedRhythmGuitarPattern& pattern)
{
    requireAtMostMaxNotes("SavedRhythmGuitarPattern", pattern.notes);
}

void requireNoteCountWithinLimit(const SavedMelodyPattern& pattern)
{
    requireAtMostMaxNotes("SavedMelodyPattern", pattern.notes);
}

void requireNoteCountWithinLimit(const SavedPercussionPattern& pattern)
{
    requireAtMostMaxNotes("SavedPercussionPattern", pattern.notes);
}

SavedRhythmGuitarPattern validatedPattern(SavedRhythmGuitarPattern pattern)
{
    boundNotes(pattern.subdivisions, pattern.notes);
    return pattern;
}

SavedMelodyPattern validatedPattern(SavedMelodyPattern pattern)
{
    boundNotes(pattern.subdivisions, pattern.notes);
    for (Guitar2Note& n : pattern.notes) {
        n.note = std::min<std::uint8_t>(n.note, 127);
        n.velocity = std::min<std::uint8_t>(n.velocity, 127);
    }
    return pattern;
}

SavedPercussionPattern validatedPattern(SavedPercussionPattern pattern)
{
    boundNotes(pattern.subdivisions, pattern.notes);
    return pattern;
}

RhythmPattern validatedPattern(RhythmPattern pattern)
{
    pattern.subdivisions = stepgrid::clampedSteps(pattern.subdivisions);
    const auto steps = static_cast<std::size_t>(pattern.subdivisions);
    pattern.bassSteps.resize(steps, false);
    pattern.chordSteps.resize(steps, false);
    return pattern;
}

SavedMelodyPattern fittedToGrid(SavedMelodyPattern pattern)
{
    return fitted(std::move(pattern));
}

SavedPercussionPattern fittedToGrid(SavedPercussionPattern pattern)
{
    return fitted(std::move(pattern));
}

} // namespace quillaro
