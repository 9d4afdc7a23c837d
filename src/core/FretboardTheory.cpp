/*
 * Names guitar fret positions as chords and maps strings and frets to MIDI notes. analyzeChordBase
 * turns the sounding strings into a 12-bit pitch-class mask and a bass note. It returns a preset
 * name on an exact six-fret match; otherwise it tries each sounding class as root against
 * matchTable, a 4096-entry lookup built once from the formula table that gives the best variant
 * for any interval mask. analyzeChord then lets ChordVoicingEngine replace that name with a
 * numbered voicing name. The formula, string and match tables are function-local statics built on
 * first use.
 */
#include "core/FretboardTheory.h"

#include "core/ChordVoicingEngine.h"

#include <algorithm>
#include <cstddef>

namespace quillaro {

namespace {

// Shapes use the same string order as the fret arguments, 6th string first, and -1 marks a muted
// string. analyzeChordBase returns a name from here only when all six frets match, before any
// formula is tried.
constexpr std::array<PresetShape, 16> presetTable{{
    {"C", {-1, 3, 2, 0, 1, 0}},
    {"G", {3, 2, 0, 0, 0, 3}},
    {"Am", {-1, 0, 2, 2, 1, 0}},
    {"F", {1, 3, 3, 2, 1, 1}},
    {"Em", {0, 2, 2, 0, 0, 0}},
    {"Dm", {-1, -1, 0, 2, 3, 1}},
    {"D", {-1, -1, 0, 2, 3, 2}},
    {"Cmaj7", {-1, 3, 2, 0, 0, 0}},
    {"G7", {3, 2, 0, 0, 0, 1}},
    {"Am7", {-1, 0, 2, 0, 1, 0}},
    {"Dm7", {-1, -1, 0, 2, 1, 1}},
    {"C/E", {0, 3, 2, 0, 1, 0}},
    {"D/F#", {2, -1, 0, 2, 3, 2}},
    {"C9", {-1, 3, 2, 3, 3, -1}},
    {"E7(#9)", {0, 2, 2, 1, 3, 3}},
    {"Bm7(b5)", {-1, 2, 3, 2, 3, -1}},
}};

// Row order matters: when two variants have the same interval set and priority, the earlier row
// names the chord, so "11" wins over "9sus4" for {0, 2, 5, 7, 10}. Intervals are semitones above
// the root, and the priority is the base score that analyzeChordBase adds its root bonus to.
std::vector<FretboardTheory::ChordFormula> makeFormulas()
{
    return {
        {"maj13", {{0, 2, 4, 7, 9, 11}, {0, 2, 4, 9, 11}, {0, 4, 9, 11}}, 95},
        {"13", {{0, 2, 4, 7, 9, 10}, {0, 2, 4, 9, 10}, {0, 4, 9, 10}}, 95},
        {"m13", {{0, 2, 3, 7, 9, 10}, {0, 3, 9, 10}}, 95},
        {"7(#11)", {{0, 4, 6, 7, 10}, {0, 4, 6, 10}, {0, 2, 4, 6, 10}}, 93},
        {"maj7(#11)", {{0, 4, 6, 7, 11}, {0, 4, 6, 11}}, 93},
        {"7(b9,#9)", {{0, 1, 3, 4, 10}, {0, 1, 3, 4, 7, 10}}, 93},
        {"7(b9)", {{0, 1, 4, 7, 10}, {0, 1, 4, 10}}, 91},
        {"7(#9)", {{0, 3, 4, 7, 10}, {0, 3, 4, 10}}, 91},
        {"7(b13)", {{0, 4, 7, 8, 10}, {0, 4, 8, 10}}, 91},
        {"7(alt)", {{0, 1, 4, 8, 10}, {0, 1, 4, 6, 10}, {0, 3, 4, 8, 10}}, 90},
        {"m11", {{0, 3, 5, 7, 10}, {0, 3, 5, 10}, {0, 2, 3, 5, 10}}, 89},
        {"11", {{0, 2, 5, 7, 10}, {0, 2, 5, 10}, {0, 4, 5, 10}}, 88},
        {"9sus4", {{0, 2, 5, 7, 10}, {0, 2, 5, 10}}, 88},
        {"maj9", {{0, 2, 4, 7, 11}, {0, 2, 4, 11}}, 87},
        {"9", {{0, 2, 4, 7, 10}, {0, 2, 4, 10}}, 87},
        {"m9", {{0, 2, 3, 7, 10}, {0, 2, 3, 10}}, 87},
        {"6/9", {{0, 2, 4, 7, 9}, {0, 2, 4, 9}}, 86},
        {"m6/9", {{0, 2, 3, 7, 9}, {0, 2, 3, 9}}, 86},
        {"add9", {{0, 2, 4, 7}, {0, 2, 4}}, 84},
        {"m(add9)", {{0, 2, 3, 7}, {0, 2, 3}}, 84},
        {"m7(b5)", {{0, 3, 6, 10}}, 83},
        {"dim7", {{0, 3, 6, 9}}, 83},
        {"maj7", {{0, 4, 7, 11}, {0, 4, 11}}, 80},
        {"7", {{0, 4, 7, 10}, {0, 4, 10}}, 80},
        {"m7", {{0, 3, 7, 10}, {0, 3, 10}}, 80},
        {"m(maj7)", {{0, 3, 7, 11}, {0, 3, 11}}, 80},
        {"7sus4", {{0, 5, 7, 10}, {0, 5, 10}}, 80},
        {"7(#5)", {{0, 4, 8, 10}}, 80},
        {"7(b5)", {{0, 4, 6, 10}}, 80},
        {"maj7(#5)", {{0, 4, 8, 11}}, 80},
        {"6", {{0, 4, 7, 9}, {0, 4, 9}}, 75},
        {"m6", {{0, 3, 7, 9}, {0, 3, 9}}, 75},
        {"sus4", {{0, 5, 7}, {0, 5}}, 65},
        {"sus2", {{0, 2, 7}, {0, 2}}, 65},
        {"aug", {{0, 4, 8}}, 65},
        {"dim", {{0, 3, 6}}, 65},
        {"", {{0, 4, 7}, {0, 4}}, 50},
        {"m", {{0, 3, 7}, {0, 3}}, 50},
        {"5", {{0, 7}}, 40},
    };
}

// For every 12-bit interval set, the formula variant that matches it exactly
// with the highest priority, the earliest in table order on ties. `order`
// numbers the variants in table order so that ties between roots and tests
// can be settled as the row-by-row walk would settle them.
struct VariantMatch {
    // -1 marks a mask that no variant matches.
    int priority = -1;
    // Position of the kept variant across the whole table, counting every variant of every
    // formula.
    int order = 0;
    // Index into chordFormulas().
    int formula = 0;
};

struct MatchTable {
    // Indexed by the 12-bit interval mask, where bit i means i semitones above the root.
    std::array<VariantMatch, 4096> byMask{};
};

const MatchTable& matchTable()
{
    // Built on the first call; C++ makes the initialisation of a local static thread-safe.
    static const MatchTable table = [] {
        MatchTable t;
        int order = 0;
        const auto& formulas = FretboardTheory::chordFormulas();
        for (std::size_t f = 0; f < formulas.size(); ++f) {
            for (const auto& variant : formulas[f].variants) {
                unsigned mask = 0;
                // Intervals are folded mod 12, so an interval of 14 would set the same bit as 2.
                for (int interval : variant)
                    mask |= 1u << (interval % 12);
                auto& slot = t.byMask[mask];
                // The strictly greater test keeps the first variant met among equal priorities,
                // which settles ties in table order.
                if (formulas[f].priority > slot.priority)
                    slot = {formulas[f].priority, order, static_cast<int>(f)};
                // Counts every variant, whether kept or not, so orders from different masks stay
                // comparable.
                ++order;
            }
        }
        return t;
    }();
    return table;
}

// The set {(p - root) mod 12} of a pitch-class mask.
constexpr unsigned rotateDown(unsigned mask, int root)
{
    // Rotates right by root within 12 bits. With E, G and B sounding (bits 4, 7, 11) and root 4,
    // the result holds bits 0, 3 and 7, the minor triad. Expects root in 0…11.
    return root == 0 ? mask : ((mask >> root) | (mask << (12 - root))) & 0xFFFu;
}

} // namespace

const std::vector<FretboardTheory::ChordFormula>& FretboardTheory::chordFormulas()
{
    static const std::vector<ChordFormula> formulas = makeFormulas();
    return formulas;
}

const std::vector<GuitarStringConfig>& FretboardTheory::defaultStrings()
{
    static const std::vector<GuitarStringConfig> strings{
        {6, "6弦 (E2)", 40, 3.2},
        {5, "5弦 (A2)", 45, 2.8},
        {4, "4弦 (D3)", 50, 2.3},
        {3, "3弦 (G3)", 55, 1.8},
        {2, "2弦 (B3)", 59, 1.4},
        {1, "1弦 (E4)", 64, 1.0},
    };
    return strings;
}

std::span<const PresetShape> FretboardTheory::presetShapes()
{
    return presetTable;
}

std::string FretboardTheory::pitchClassName(std::uint8_t note)
{
    // note % 12 keeps the index within the twelve names, so any byte is accepted.
    return std::string(pitchClassNames[note % 12]);
}

std::string FretboardTheory::noteName(std::uint8_t note)
{
    return pitchClassName(note) + std::to_string(note / 12 - 1);
}

std::optional<std::uint8_t> FretboardTheory::noteFor(int stringIndex, int fret)
{
    if (stringIndex < 0 || stringIndex >= stringCount || fret < 0)
        return std::nullopt;
    const int open = openStringNotes[static_cast<std::size_t>(stringIndex)];
    // Written as a subtraction so that open + fret is never formed for a huge fret, where it could
    // overflow int.
    if (fret > 127 - open)
        return std::nullopt;
    return static_cast<std::uint8_t>(open + fret);
}

std::vector<int> FretboardTheory::boundedFrets(std::span<const std::int64_t> read)
{
    // Starts as six muted strings, so a short input leaves the remaining strings muted and a long
    // one is cut at six.
    std::vector<int> frets(stringCount, minStoredFret);
    for (std::size_t i = 0; i < frets.size() && i < read.size(); ++i)
        frets[i] = static_cast<int>(std::clamp<std::int64_t>(read[i], minStoredFret, maxStoredFret));
    return frets;
}

std::vector<std::uint8_t> FretboardTheory::notesFor(std::span<const int> frets)
{
    std::vector<std::uint8_t> notes;
    // Reads only the first six frets; muted strings and out-of-range notes add nothing.
    const std::size_t count = std::min<std::size_t>(frets.size(), stringCount);
    notes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (auto note = noteFor(static_cast<int>(i), frets[i]))
            notes.push_back(*note);
    }
    return notes;
}

std::string FretboardTheory::analyzeChordBase(std::span<const int> frets)
{
    unsigned pitchClasses = 0;
    // 256 lies above every MIDI note, so the first sounding string always replaces it.
    int bass = 256;
    const std::size_t count = std::min<std::size_t>(frets.size(), stringCount);
    for (std::size_t i = 0; i < count; ++i) {
        if (auto note = noteFor(static_cast<int>(i), frets[i])) {
            pitchClasses |= 1u << (*note % 12);
            bass = std::min<int>(bass, *note);
        }
    }
    if (pitchClasses == 0)
        return std::string(noChordName);

    // Presets apply only to a full six-fret position; shorter spans go straight to the formulas.
    if (frets.size() == stringCount) {
        for (const auto& preset : presetTable) {
            if (std::equal(preset.frets.begin(), preset.frets.end(), frets.begin()))
                return std::string(preset.name);
        }
    }

    const int bassClass = bass % 12;
    // The classes other than the bass, used for the slash reading in which the bass lies outside
    // the chord.
    const unsigned withoutBass = pitchClasses & ~(1u << bassClass);
    const auto& table = matchTable().byMask;

    // Walk roots in order; within a root the two tests are met in variant
    // order (whole-set first on the same variant). A strictly higher score
    // wins, so the first best in that order is kept.
    int bestScore = -1000;
    int bestRoot = -1;
    int bestFormula = 0;
    // Example: frets 0, 3, 2, 0, 1, -1 sound E, C, E, G, C, with bass class E. For root C the
    // whole set {0, 4, 7} is major, scoring 50 + 70 = 120. For root E the set {0, 3, 8} matches
    // nothing. For root G, the set without the bass is {0, 5}, which is sus4, scoring 65 + 50 =
    // 115. C wins and is named "C/E".
    for (int root = 0; root < 12; ++root) {
        if (!(pitchClasses & (1u << root)))
            continue; // every variant holds 0, so only sounding classes can be roots
        const VariantMatch& whole = table[rotateDown(pitchClasses, root)];
        const VariantMatch* partial = nullptr;
        // The partial test drops the bass, so it runs only when the root is another class and
        // something besides the bass sounds.
        if (root != bassClass && withoutBass != 0) {
            const VariantMatch& m = table[rotateDown(withoutBass, root)];
            if (m.priority >= 0)
                partial = &m;
        }
        struct Trial {
            const VariantMatch* match;
            int bonus;
        };
        // Bonus is 100 when the root is the bass, 70 for a whole-set match over another bass, and
        // 50 for a match that leaves the bass out.
        Trial trials[2] = {{whole.priority >= 0 ? &whole : nullptr, root == bassClass ? 100 : 70},
                           {partial, 50}};
        // Puts the trial with the earlier variant first, so that on equal scores the strict
        // comparison below keeps the one earlier in table order.
        if (trials[0].match && trials[1].match && trials[1].match->order < trials[0].match->order)
            std::swap(trials[0], trials[1]);
        for (const Trial& trial : trials) {
            if (!trial.match)
                continue;
            const int score = trial.match->priority + trial.bonus;
            if (score > bestScore) {
                bestScore = score;
                bestRoot = root;
                bestFormula = trial.match->formula;
            }
        }
    }
    // Reached when no sounding class matched any variant as root.
    if (bestRoot < 0)
        return ChordVoicingEngine::fretNotation(frets);

    std::string name(pitchClassNames[static_cast<std::size_t>(bestRoot)]);
    name += chordFormulas()[static_cast<std::size_t>(bestFormula)].suffix;
    // Any root other than the bass adds the bass after a slash, for whole-set and partial matches
    // alike.
    if (bestRoot != bassClass) {
        name += '/';
        name += pitchClassNames[static_cast<std::size_t>(bassClass)];
    }
    return name;
}

std::string FretboardTheory::analyzeChord(std::span<const int> frets)
{
    std::string base = analyzeChordBase(frets);
    // The base name goes to the engine together with the frets; when the engine gives no numbered
    // name, the base name is returned.
    if (auto numbered = ChordVoicingEngine::shared().numberedChordName(base, frets))
        return *std::move(numbered);
    return base;
}

} // namespace quillaro
