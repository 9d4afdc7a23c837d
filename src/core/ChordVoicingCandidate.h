#pragma once

// One proposed voicing of a chord, as the voicing search numbers it.

#include <cstdint>
#include <string>
#include <vector>

namespace quillaro {

struct ChordVoicingCandidate {
    std::string id;                  // frets joined by "," (-1 for muted)
    int index = 0;                   // 1-based rank in its list
    std::string baseName;            // chord the list was made for, or "和音"
    std::string displayName;         // C_2, C, or fret notation for unnamed shapes
    bool isCustomUnnamed = false;
    std::vector<int> frets;          // six frets, 6th string first
    std::vector<std::uint8_t> notes; // sounding notes in string order
    int minFret = 0;                 // lowest fretted fret, 0 when none
    int maxFret = 0;                 // highest fret, 0 when none fretted
    double score = 0;

    bool operator==(const ChordVoicingCandidate&) const = default;

    // First fret of the mini diagram.
    int diagramStartFret() const;
    // Every fret, "x" for negative ones, joined by "-".
    std::string fretSummary() const;
    // Note names with octave joined by blanks: "C3 E3 G3 C4 E4".
    std::string notesSummary() const;
    std::string cardHeaderTitle() const;
    bool hasOpenString() const;
    // "全開放", "5F", "3〜5F", "開放+1〜3F".
    std::string positionDescription() const;
};

} // namespace quillaro
