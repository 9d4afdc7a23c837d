/*
 * Builds a clipboard chord, adding the notes its frets sound.
 */
#include "core/CopiedChord.h"

#include "core/FretboardTheory.h"

namespace quillaro {

CopiedChord CopiedChord::of(std::string name, std::vector<int> frets)
{
    // Read before `frets` is moved into the result.
    auto notes = FretboardTheory::notesFor(frets);
    return CopiedChord{std::move(name), std::move(frets), std::move(notes)};
}

} // namespace quillaro
