#pragma once

// Guitar theory of the six-string fretboard: string table, note names, the
// chord formula table, the preset shapes and chord recognition. Everything
// here is a pure function of its arguments over tables built once on first
// use; safe to call from any thread. FretboardModel (model layer) derives from
// this class so these are reachable as FretboardModel::analyzeChordBase etc.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillaro {

struct ChordPreset;

struct GuitarStringConfig {
    int id = 0;                  // string number, 6 (lowest) … 1
    std::string name;            // label beside the string
    std::uint8_t openNote = 0;   // MIDI note of the open string
    double stringThickness = 0;  // drawn thickness in points

    bool operator==(const GuitarStringConfig&) const = default;
};

// A named shape of the fixed preset table, without an id.
struct PresetShape {
    std::string_view name;
    std::array<int, 6> frets;
};

class FretboardTheory {
public:
    struct ChordFormula {
        std::string suffix;                 // appended to the root name; empty for major
        std::vector<std::set<int>> variants; // accepted interval sets, each containing 0
        int priority = 0;                   // base score of a match

        bool operator==(const ChordFormula&) const = default;
    };

    static constexpr int stringCount = 6;
    // Frets read from outside input are kept within these.
    static constexpr int minStoredFret = -1;
    static constexpr int maxStoredFret = 24;
    static constexpr std::array<std::uint8_t, 6> openStringNotes{40, 45, 50, 55, 59, 64};
    static constexpr std::string_view noChordName = "なし (全弦ミュート)";
    static constexpr std::array<std::string_view, 12> pitchClassNames{
        "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

    static const std::vector<ChordFormula>& chordFormulas();
    static const std::vector<GuitarStringConfig>& defaultStrings();
    static std::span<const PresetShape> presetShapes();
    // The preset shapes as records, with ids made once per run.
    static const std::vector<ChordPreset>& presets();

    // "C#" for 61; sharps only.
    static std::string pitchClassName(std::uint8_t note);
    // Pitch class name and octave (note / 12 - 1): 60 is "C4", 0 is "C-1".
    static std::string noteName(std::uint8_t note);

    // The note of a string at a fret: none for a string index outside 0…5, a
    // negative fret, or a note that would lie above MIDI 127.
    static std::optional<std::uint8_t> noteFor(int stringIndex, int fret);
    // Frets read from outside: exactly six, each within -1…24; missing strings are muted.
    static std::vector<int> boundedFrets(std::span<const std::int64_t> read);
    // The notes of the sounding strings among the first six, 6th string first.
    static std::vector<std::uint8_t> notesFor(std::span<const int> frets);

    // The chord name of a fret position, "なし (全弦ミュート)" when nothing
    // sounds, or its fret notation when no formula matches.
    static std::string analyzeChordBase(std::span<const int> frets);
    // The display name: the numbered voicing name when there is one, else the base name.
    static std::string analyzeChord(std::span<const int> frets);
};

} // namespace quillaro
