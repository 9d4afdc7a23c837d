/*
 * Backs the note clipboards. The constructor clamps source subdivisions to 2…32, so 40 becomes 32
 * and 1 becomes 2. The summary label describes a lone note through a per-kind overload, or else
 * counts the notes. Only the three instantiations at the end are compiled here, matching the
 * header's extern declarations.
 */
#include "core/CopiedNotes.h"

#include <algorithm>

#include "core/FretboardTheory.h"

namespace quillaro {

namespace {

// Guitar notes are named by pitch; rhythm and percussion notes use their role text.
std::string describe(const Guitar2Note& note)
{
    return FretboardTheory::noteName(note.note);
}

std::string describe(const RhythmGuitarNote& note)
{
    return std::string(storedText(note.role));
}

std::string describe(const PercussionNote& note)
{
    return std::string(storedText(note.role));
}

} // namespace

template <class Note>
CopiedStepNotes<Note>::CopiedStepNotes(std::int64_t sourceMeasureNumber, std::int64_t sourceSubdivisions,
                                       std::vector<Note> notes, std::int64_t anchorStepIndex)
    : sourceMeasureNumber(sourceMeasureNumber), sourceSubdivisions(std::clamp<std::int64_t>(sourceSubdivisions, 2, 32)),
      notes(std::move(notes)), anchorStepIndex(anchorStepIndex)
{
}

template <class Note>
std::string CopiedStepNotes<Note>::summaryLabel() const
{
    // An empty copy gives "0ノート".
    if (notes.size() == 1)
        return describe(notes.front()) + " (長さ" + std::to_string(notes.front().durationSteps) + ")";
    return std::to_string(notes.size()) + "ノート";
}

template struct CopiedStepNotes<Guitar2Note>;
template struct CopiedStepNotes<RhythmGuitarNote>;
template struct CopiedStepNotes<PercussionNote>;

} // namespace quillaro
