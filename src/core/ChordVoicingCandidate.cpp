/*
 * Display texts built from a voicing candidate's frets, notes and fret range, for its card title
 * and its mini diagram.
 */
#include "core/ChordVoicingCandidate.h"

#include "core/FretboardTheory.h"
#include "core/TextJoin.h"

#include <algorithm>

namespace quillaro {

int ChordVoicingCandidate::diagramStartFret() const
{
    // Shapes that stay below fret 5 draw from fret 1. Otherwise the diagram starts at the lowest
    // fretted fret: minFret 5 and maxFret 7 give 5.
    return maxFret < 5 ? 1 : std::max(minFret, 1);
}

std::string ChordVoicingCandidate::fretSummary() const
{
    // Example: {-1,3,2,0,1,0} gives "x-3-2-0-1-0".
    return joinTexts(frets, "-", [](int fret) { return fret < 0 ? std::string("x") : std::to_string(fret); });
}

std::string ChordVoicingCandidate::notesSummary() const
{
    return joinTexts(notes, " ", FretboardTheory::noteName);
}

std::string ChordVoicingCandidate::cardHeaderTitle() const
{
    return isCustomUnnamed ? fretSummary() : displayName;
}

bool ChordVoicingCandidate::hasOpenString() const
{
    return std::find(frets.begin(), frets.end(), 0) != frets.end();
}

std::string ChordVoicingCandidate::positionDescription() const
{
    // A maxFret of 0 means no string is fretted, so only open or muted strings remain.
    if (maxFret == 0)
        return "全開放";
    // Example: frets {-1,3,2,0,1,0} have minFret 1, maxFret 3 and open strings, so the result is
    // "開放+1〜3F".
    std::string range = minFret == maxFret
        ? std::to_string(minFret) + "F"
        : std::to_string(minFret) + "〜" + std::to_string(maxFret) + "F";
    return hasOpenString() ? "開放+" + range : range;
}

} // namespace quillaro
