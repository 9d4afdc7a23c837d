#include "core/PatternValidation.h"

#include <algorithm>
#include <cstdint>

namespace quillaro {

namespace {

// Keeps the grid within 2…32, drops notes that start outside it and fits the
// length of the others into it.
template <class Note>
void fitNotesToGrid(std::int64_t& subdivisions, std::vector<Note>& notes)
{
    subdivisions = std::clamp<std::int64_t>(subdivisions, 2, 32);
    const std::int64_t steps = subdivisions;
    std::erase_if(notes, [steps](const Note& n) { return n.stepIndex < 0 || n.stepIndex >= steps; });
    for (Note& n : notes)
        n.durationSteps = std::clamp<std::int64_t>(n.durationSteps, 1, steps - n.stepIndex);
}

} // namespace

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
