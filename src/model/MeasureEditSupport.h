#pragma once

// Helpers shared by the measure, fret and chord edits of TimelineModel.

#include "core/FretboardTheory.h"
#include "core/MeasureBlock.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quillaro {
class TimelineModel;
}

namespace quillaro::measureedit {

// Whether the song can grow by `added` measures and stay within
// ProjectDocument::maxMeasures; when it cannot, says so on the status line.
// Every edit that adds measures asks first and changes nothing on false.
bool hasRoomForMeasures(TimelineModel& model, std::int64_t added);

// The C shape used where no other chord is known.
inline const std::vector<int>& defaultCShape()
{
    static const std::vector<int> frets{-1, 3, 2, 0, 1, 0};
    return frets;
}

// Frets as a measure stores them: exactly six, each within -1…24, missing
// strings muted.
inline std::vector<int> storedFrets(const std::vector<int>& frets)
{
    std::vector<int> out(FretboardTheory::stringCount, FretboardTheory::minStoredFret);
    for (std::size_t i = 0; i < out.size() && i < frets.size(); ++i)
        out[i] = std::clamp(frets[i], FretboardTheory::minStoredFret, FretboardTheory::maxStoredFret);
    return out;
}

// Gives the measure these frets, the notes they sound and their chord name.
inline void applyFrets(MeasureBlock& block, const std::vector<int>& frets)
{
    block.guitarFrets = storedFrets(frets);
    block.guitarNotes = FretboardTheory::notesFor(block.guitarFrets);
    block.chordName = FretboardTheory::analyzeChord(block.guitarFrets);
}

// "小節 N" for the 0-based index.
inline std::string measureLabel(std::int64_t index)
{
    return "小節 " + std::to_string(index + 1);
}

} // namespace quillaro::measureedit
