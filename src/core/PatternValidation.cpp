#include "core/PatternValidation.h"

#include "core/DecodeError.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace quillaro {

namespace {

template <class Note>
bool startsInGrid(const Note& note, std::int64_t steps)
{
    return note.stepIndex >= 0 && note.stepIndex < steps;
}

// Keeps the grid within 2…32, drops notes that start outside it and fits the
// length of the others into it.
template <class Note>
void fitNotesToGrid(std::int64_t& subdivisions, std::vector<Note>& notes)
{
    subdivisions = std::clamp<std::int64_t>(subdivisions, 2, 32);
    const std::int64_t steps = subdivisions;
    std::erase_if(notes, [steps](const Note& n) { return !startsInGrid(n, steps); });
    for (Note& n : notes)
        n.durationSteps = std::clamp<std::int64_t>(n.durationSteps, 1, steps - n.stepIndex);
}

// Counts only the notes that fitNotesToGrid keeps: a grid shrunk after its
// notes were placed keeps those past its end, and is saved with them.
template <class Note>
void requireAtMostMaxNotes(const char* record, std::int64_t subdivisions, const std::vector<Note>& notes)
{
    const std::int64_t steps = std::clamp<std::int64_t>(subdivisions, 2, 32);
    const auto kept = static_cast<std::size_t>(
        std::count_if(notes.begin(), notes.end(), [steps](const Note& n) { return startsInGrid(n, steps); }));
    if (kept > kMaxPatternNotes)
        throw DecodeError(std::string(record) + ".notes: " + std::to_string(kept) + " notes, more than the "
                          + std::to_string(kMaxPatternNotes) + " a pattern may hold");
}

} // namespace

void requireNoteCountWithinLimit(const SavedRhythmGuitarPattern& pattern)
{
    requireAtMostMaxNotes("SavedRhythmGuitarPattern", pattern.subdivisions, pattern.notes);
}

void requireNoteCountWithinLimit(const SavedMelodyPattern& pattern)
{
    requireAtMostMaxNotes("SavedMelodyPattern", pattern.subdivisions, pattern.notes);
}

void requireNoteCountWithinLimit(const SavedPercussionPattern& pattern)
{
    requireAtMostMaxNotes("SavedPercussionPattern", pattern.subdivisions, pattern.notes);
}

SavedRhythmGuitarPattern validatedPattern(SavedRhythmGuitarPattern pattern)
{
    fitNotesToGrid(pattern.subdivisions, pattern.notes);
    return pattern;
}

SavedMelodyPattern validatedPattern(SavedMelodyPattern pattern)
{
    fitNotesToGrid(pattern.subdivisions, pattern.notes);
    for (Guitar2Note& n : pattern.notes) {
        n.note = std::min<std::uint8_t>(n.note, 127);
        n.velocity = std::min<std::uint8_t>(n.velocity, 127);
    }
    return pattern;
}

SavedPercussionPattern validatedPattern(SavedPercussionPattern pattern)
{
    fitNotesToGrid(pattern.subdivisions, pattern.notes);
    return pattern;
}

RhythmPattern validatedPattern(RhythmPattern pattern)
{
    pattern.subdivisions = std::clamp<std::int64_t>(pattern.subdivisions, 2, 32);
    const auto steps = static_cast<std::size_t>(pattern.subdivisions);
    pattern.bassSteps.resize(steps, false);
    pattern.chordSteps.resize(steps, false);
    return pattern;
}

} // namespace quillaro
