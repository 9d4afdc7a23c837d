/*
 * Checks how fret positions on six strings are named as chords. It covers a table of positions and
 * their names, the preset shapes, the ordered formula table the search walks, and a sweep of every
 * formula over every root. It also checks note names, the fret-to-MIDI mapping that limits strings
 * and range, and the standard tuning table, whose open notes must match openStringNotes.
 */
#include "core/FretboardTheory.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace quillaro {
namespace {

// A fret list, with -1 for a muted string, and the name analyzeChordBase should give it.
struct NamingCase {
    std::vector<int> frets;
    std::string name;
};

void PrintTo(const NamingCase& c, std::ostream* os)
{
    *os << testing::PrintToString(c.frets) << " -> "
        << c.name;
}

class ChordNaming : public testing::TestWithParam<NamingCase> {};

TEST_P(ChordNaming, NamesThePosition)
{
    EXPECT_EQ(FretboardTheory::analyzeChordBase(GetParam().frets), GetParam().name);
}

// Positions that match no chord fall back to fret notation with x for muted strings. Lists shorter
// or longer than six work, frets that would overflow the MIDI range are treated as silent, and
// all-muted or empty input gives a fixed name.
INSTANTIATE_TEST_SUITE_P(
    Table, ChordNaming,
    testing::Values(
        NamingCase{{-1, -1, -1, -1, -1, -1}, "なし (全弦ミュート)"},
        NamingCase{{}, "なし (全弦ミュート)"},
        NamingCase{{-1, -1, -1, -1, -1, 0}, "x-x-x-x-x-0"},
        NamingCase{{-1, 3, -1, -1, 1, -1}, "x-3-x-x-1-x"},
        NamingCase{{-1, 3, 5, -1, -1, -1}, "C5"},
        NamingCase{{-1, -1, -1, 0, 1, -1}, "Gsus4"},
        NamingCase{{-1, -1, -1, 0, 0, -1}, "G"},
        NamingCase{{-1, 3, -1, 2, -1, -1}, "Am/C"},
        NamingCase{{-1, 3, -1, 3, -1, -1}, "A#sus2/C"},
        NamingCase{{-1, 3, -1, -1, 3, -1}, "Csus2"},
        NamingCase{{-1, -1, -1, -1, 0, 1}, "x-x-x-x-0-1"},
        NamingCase{{-1, 3, 2, 0, 1, 0}, "C"},
        NamingCase{{0, 3, 2, 0, 1, 0}, "C/E"},
        NamingCase{{-1, -1, -1, 2, 3, 2}, "D/A"},
        NamingCase{{-1, -1, 2, 2, 2, 2}, "F#m7/E"},
        NamingCase{{-1, -1, 0, 0, 3, 1}, "Fsus2/D"},
        NamingCase{{3, -1, 3, 2, 1, -1}, "G11"},
        NamingCase{{-1, -1, 1, 2, 1, 2}, "D#dim7"},
        NamingCase{{0, 0, 0, 0, 0, 0}, "Em11"},
        NamingCase{{12, 12, 12, 12, 12, 12}, "Em11"},
        // A dominant seventh with a raised or lowered fifth is named 7(b13) / 7(#11).
        NamingCase{{-1, 3, -1, 3, 5, 4}, "C7(b13)"},
        NamingCase{{-1, 3, 4, 3, 5, -1}, "C7(#11)"},
        // The bass is the lowest note, not the lowest string.
        NamingCase{{5, 0, 2, 2, 2, 0}, "A"},
        // Values past the sixth are not read; a short list is fine.
        NamingCase{{-1, 3, 2, 0, 1, 0, 7}, "C"},
        NamingCase{{-1, 3, 2}, "C"},
        // Frets that would give notes above MIDI 127 do not sound.
        NamingCase{{-1, 3, 2, 0, 1, 2147483647}, "C"},
        NamingCase{{-2147483647 - 1, -1, -1, -1, -1, 0}, "x-x-x-x-x-0"}));

TEST(ChordNaming, EveryPresetNamesItselfAlsoWithoutTheShortcut)
{
    // There are sixteen presets, and each must analyse back to exactly its own name.
    ASSERT_EQ(FretboardTheory::presetShapes().size(), 16u);
    for (const auto& preset : FretboardTheory::presetShapes()) {
        EXPECT_EQ(FretboardTheory::analyzeChordBase(preset.frets), preset.name);
        // Seven values skip the preset shortcut but read the same six strings.
        std::vector<int> longer(preset.frets.begin(), preset.frets.end());
        longer.push_back(0);
        EXPECT_EQ(FretboardTheory::analyzeChordBase(longer), preset.name) << preset.name;
    }
}

TEST(ChordFormulas, TableHasThirtyNineRowsInSearchOrder)
{
    // The table holds 39 formulas, searched from maj13 first to the power chord last, with the
    // plain triad at index 36. Priorities stay within 40..95, and every variant includes interval
    // 0, the root.
    const auto& formulas = FretboardTheory::chordFormulas();
    ASSERT_EQ(formulas.size(), 39u);
    EXPECT_EQ(formulas.front().suffix, "maj13");
    EXPECT_EQ(formulas[36].suffix, "");
    EXPECT_EQ(formulas.back().suffix, "5");
    for (const auto& formula : formulas) {
        EXPECT_GE(formula.priority, 40);
        EXPECT_LE(formula.priority, 95);
        for (const auto& variant : formula.variants)
            EXPECT_TRUE(variant.count(0)) << formula.suffix;
    }
    // The same address on a second call shows that the table is built once and then kept.
    EXPECT_EQ(&formulas, &FretboardTheory::chordFormulas()); // built once
}

TEST(ChordNaming, EveryFormulaOverEveryRootNamesItsRootPosition)
{
    // Each formula's first variant, stacked in close position from the root on
    // the strings, names root + suffix unless an earlier row shares the set.
    const auto& formulas = FretboardTheory::chordFormulas();
    // Counts checked positions so the sweep cannot pass by skipping everything.
    int checked = 0;
    for (std::size_t f = 0; f < formulas.size(); ++f) {
        const auto& variant = formulas[f].variants.front();
        // A variant that an earlier row of equal or higher priority also lists would be named by
        // that row, so it is skipped.
        bool sharedWithEarlier = false;
        for (std::size_t g = 0; g < f; ++g) {
            for (const auto& other : formulas[g].variants)
                sharedWithEarlier |= other == variant && formulas[g].priority >= formulas[f].priority;
        }
        if (sharedWithEarlier)
            continue;
        for (int root = 0; root < 12; ++root) {
            // Root on the low E string at frets 0…11, other tones as single notes above.
            std::vector<int> notes;
            for (int interval : variant)
                notes.push_back(40 + root + interval + (interval == 0 ? 0 : 12));
            // Place notes on strings 0..5 where possible (fret within 0..24).
            std::vector<int> frets(6, -1);
            bool placed = true;
            for (std::size_t n = 0; n < notes.size(); ++n) {
                // The nth tone goes on the nth string from low E. Any fret outside 0..24 skips the
                // position, and unused strings stay muted.
                const int fret = notes[n] - FretboardTheory::openStringNotes[n];
                if (fret < 0 || fret > 24)
                    placed = false;
                frets[n] = fret;
            }
            if (!placed)
                continue;
            const std::string expected = FretboardTheory::pitchClassName(static_cast<std::uint8_t>(40 + root))
                + formulas[f].suffix;
            EXPECT_EQ(FretboardTheory::analyzeChordBase(frets), expected);
            ++checked;
        }
    }
    // More than 200 of the 39 × 12 combinations must be placeable and checked.
    EXPECT_GT(checked, 200);
}

TEST(NoteNames, SharpsAndOctaves)
{
    // Octaves are numbered so that 60 is C4, which makes 0 C-1 and 127 G9; accidentals are always
    // written as sharps.
    EXPECT_EQ(FretboardTheory::noteName(60), "C4");
    EXPECT_EQ(FretboardTheory::noteName(61), "C#4");
    EXPECT_EQ(FretboardTheory::noteName(0), "C-1");
    EXPECT_EQ(FretboardTheory::noteName(127), "G9");
    EXPECT_EQ(FretboardTheory::noteName(40), "E2");
    EXPECT_EQ(FretboardTheory::pitchClassName(61), "C#");
    EXPECT_EQ(FretboardTheory::pitchClassName(70), "A#");
}

TEST(NoteFor, OpenNotePlusFretWithinStringsAndMidiRange)
{
    // noteFor adds the fret to the string's open note. It rejects bad string indexes, negative
    // frets and results above 127, so 64 + 63 = 127 is the highest valid note.
    EXPECT_EQ(FretboardTheory::noteFor(0, 0), 40);
    EXPECT_EQ(FretboardTheory::noteFor(5, 12), 76);
    EXPECT_EQ(FretboardTheory::noteFor(6, 0), std::nullopt);
    EXPECT_EQ(FretboardTheory::noteFor(-1, 0), std::nullopt);
    EXPECT_EQ(FretboardTheory::noteFor(0, -1), std::nullopt);
    EXPECT_EQ(FretboardTheory::noteFor(5, 63), 127);
    EXPECT_EQ(FretboardTheory::noteFor(5, 64), std::nullopt);
    EXPECT_EQ(FretboardTheory::noteFor(0, 2147483647), std::nullopt);
    // notesFor skips muted strings and any values past the sixth: -1,3,2,0,1,0 gives 48, 52, 55,
    // 60, 64.
    EXPECT_EQ(FretboardTheory::notesFor(std::vector<int>{-1, 3, 2, 0, 1, 0, 5}),
              (std::vector<std::uint8_t>{48, 52, 55, 60, 64}));
}

TEST(DefaultStrings, StandardTuningTable)
{
    // Index 0 holds string 6 with open note 40, and index 5 holds string 1 with 64.
    const auto& strings = FretboardTheory::defaultStrings();
    ASSERT_EQ(strings.size(), 6u);
    EXPECT_EQ(strings[0], (GuitarStringConfig{6, "6弦 (E2)", 40, 3.2}));
    EXPECT_EQ(strings[5], (GuitarStringConfig{1, "1弦 (E4)", 64, 1.0}));
    for (std::size_t i = 0; i < strings.size(); ++i)
        EXPECT_EQ(strings[i].openNote, FretboardTheory::openStringNotes[i]);
}

} // namespace
} // namespace quillaro
