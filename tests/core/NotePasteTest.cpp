/*
 * Tests the arithmetic for pasting copied notes. Clipboard contents are sorted and an anchor is
 * captured. A base position is found in the target measure, and rows and pitches are shifted. Each
 * note is then placed across the following measures' grids or inside one editor grid, and merged
 * into an existing note list. Many cases use int64 extremes, and the expected results show huge
 * steps being dropped or landing at the measure start.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/NotePaste.h"

namespace quillaro {
namespace {

using namespace notepaste;

// Arguments follow PasteFrame order: base position as a fraction of the measure, the clipboard's
// grid size and the anchor note's step.
PasteFrame frame(double base, std::int64_t sourceSubdivisions, std::int64_t anchorStep)
{
    return PasteFrame{base, sourceSubdivisions, anchorStep};
}

TEST(NotePaste, CopyOrderIsByStepThenPitchDownOrRowUp)
{
    std::vector<Guitar2Note> melody{Guitar2Note(Uuid::random(), 3, 60, 1, 95), Guitar2Note(Uuid::random(), 1, 60, 1, 95),
                                    Guitar2Note(Uuid::random(), 1, 67, 1, 95)};
    // Sorting is by step, then pitch descending, so both step-1 notes come first, with 67 ahead of
    // 60.
    sortIntoCopyOrder(melody);
    EXPECT_EQ(melody[0].note, 67);
    EXPECT_EQ(melody[1].note, 60);
    EXPECT_EQ(melody[2].stepIndex, 3);
    // The anchor is the first note after sorting. Passing 40 subdivisions records 32.
    const CopiedGuitar2Notes copied = makeCopied(2, 40, melody);
    EXPECT_EQ(copied.anchorStepIndex, 1);
    EXPECT_EQ(copied.anchorPitch, 67);
    EXPECT_EQ(copied.sourceSubdivisions, 32);
    EXPECT_EQ(copied.sourceMeasureNumber, 2);

    std::vector<RhythmGuitarNote> strokes{RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::chordHigh, 0, 1),
                                          RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::bassLow, 0, 1)};
    // At the same step, bassLow sorts ahead of chordHigh, and for hits, high sorts ahead of low.
    sortIntoCopyOrder(strokes);
    EXPECT_EQ(makeCopied(1, 8, strokes).anchorRole, RhythmGuitarRole::bassLow);

    std::vector<PercussionNote> hits{PercussionNote(Uuid::random(), PercussionRole::low, 4, 1),
                                     PercussionNote(Uuid::random(), PercussionRole::high, 4, 1)};
    sortIntoCopyOrder(hits);
    EXPECT_EQ(makeCopied(1, 12, hits).anchorRole, PercussionRole::high);
}

TEST(NotePaste, BaseOffsetsAndPitches)
{
    // Arguments are own-position flag, target cell, target grid size, source grid size and anchor
    // step. A cell gives cell/steps, so 9/12 = 0.75. Cells past the grid are held at the last step
    // and negative ones at 0. Own position, or no cell, gives anchor/source, so 2/8 and 6/8.
    EXPECT_DOUBLE_EQ(pasteBase(false, 9, 12, 8, 0), 0.75);
    EXPECT_DOUBLE_EQ(pasteBase(false, 40, 12, 8, 0), 11.0 / 12.0); // the cell stays on the grid
    EXPECT_DOUBLE_EQ(pasteBase(false, -3, 12, 8, 0), 0.0);
    EXPECT_DOUBLE_EQ(pasteBase(true, 9, 12, 8, 2), 0.25);         // own place, whatever the cell
    EXPECT_DOUBLE_EQ(pasteBase(false, std::nullopt, 12, 8, 6), 0.75);
    EXPECT_DOUBLE_EQ(pasteBase(true, INT64_MAX, 12, INT64_MIN, INT64_MIN), double(INT64_MIN) / 2.0);

    struct RowCase {
        std::optional<std::int64_t> target;
        std::int64_t anchor, lowest, highest, rows, expected;
    };
    // The offset is target minus anchor when the copied span of rows still fits in 0..rows-1,
    // otherwise 0. From target 3, the span 2..3 would need row 4 of four rows.
    for (const RowCase& c : std::vector<RowCase>{
             {3, 2, 2, 3, 4, 0},   // chordLow+chordHigh at chordHigh: no room
             {0, 2, 2, 3, 4, -2},  // at bassLow: bassLow+bassHigh
             {1, 0, 0, 2, 3, 0},
             {2, 0, 0, 0, 3, 2},
             {std::nullopt, 0, 0, 0, 3, 0},
         })
        EXPECT_EQ(rowOffset(c.target, c.anchor, c.lowest, c.highest, c.rows), c.expected);

    // Pitches are shifted and held within 40..108: 100+20 gives 108 and 30+0 gives 40, even for
    // int64 extremes.
    EXPECT_EQ(pastedPitch(100, 20), 108);
    EXPECT_EQ(pastedPitch(50, -30), 40);
    EXPECT_EQ(pastedPitch(30, 0), 40);
    EXPECT_EQ(pastedPitch(64, INT64_MAX), 108);
    EXPECT_EQ(pastedPitch(64, INT64_MIN), 40);
}

// One copied note pasted into the timeline: where it lands for the target
// measure grids listed (the song ends after them), or nothing.
struct TimelineCase {
    const char* name;
    PasteFrame frame;
    std::int64_t step, duration;
    std::vector<std::int64_t> grids;
    std::optional<Placement> expected;
};

class TimelinePlacementTest : public ::testing::TestWithParam<TimelineCase> {};

// A note's position is base + (step - anchor)/source, in measures, scaled by each target grid. In
// the worked example, step 3 gives 0.75 + 3/8 = 1.125, which is step 0.125 x 16 = 2 of the next
// measure, and 2 of 8 steps become 4 of 16. Starts before the measure clamp to 0. A start that
// rounds onto the grid size stays on the last step. Lengths are cut at the measure end, and length
// 0 counts as one step.
TEST_P(TimelinePlacementTest, LandsOnItsBeatInTheMeasureItRunsInto)
{
    const TimelineCase& c = GetParam();
    // The lambda supplies each measure's grid size, and at() throws if a placement asks for a
    // measure past the listed ones.
    const auto placed = placeOnTimeline(c.frame, c.step, c.duration, std::int64_t(c.grids.size()),
                                        [&](std::int64_t m) { return c.grids.at(std::size_t(m)); });
    ASSERT_EQ(placed.has_value(), c.expected.has_value());
    if (placed) {
        EXPECT_EQ(placed->measureOffset, c.expected->measureOffset);
        EXPECT_EQ(placed->step, c.expected->step);
        EXPECT_EQ(placed->length, c.expected->length);
    }
}

// The worked example: notes at steps 0 (1 long), 3 and 6 (2 long) of an
// 8-step grid, pasted at step 9 of a 12-step measure followed by 16 steps.
INSTANTIATE_TEST_SUITE_P(
    NotePaste, TimelinePlacementTest,
    ::testing::Values(
        TimelineCase{"anchorOnItsCell", frame(0.75, 8, 0), 0, 1, {12, 16}, Placement{0, 9, 2}},
        TimelineCase{"secondRunsIntoTheNextMeasure", frame(0.75, 8, 0), 3, 2, {12, 16}, Placement{1, 2, 4}},
        TimelineCase{"thirdRunsIntoTheNextMeasure", frame(0.75, 8, 0), 6, 2, {12, 16}, Placement{1, 8, 4}},
        TimelineCase{"droppedPastTheSongsEnd", frame(0.75, 8, 0), 3, 2, {12}, std::nullopt},
        // 2-step clipboard, notes at 0 and 1, pasted at step 1 of 3 steps:
        // position 2.5 rounds to 3 and stays on the last step.
        TimelineCase{"roundingUpStaysOnTheLastStep", frame(1.0 / 3.0, 2, 0), 1, 1, {3}, Placement{0, 2, 1}},
        TimelineCase{"beforeTheMeasureLandsOnItsStart", frame(0.0, 8, 4), 0, 1, {8}, Placement{0, 0, 1}},
        TimelineCase{"lengthCutAtTheMeasureEnd", frame(0.0, 8, 0), 6, 8, {8, 8}, Placement{0, 6, 2}},
        TimelineCase{"lengthRescaledToAFinerGrid", frame(0.0, 4, 0), 1, 1, {32}, Placement{0, 8, 8}},
        TimelineCase{"zeroLengthCountsAsOneStep", frame(0.0, 8, 0), 2, 0, {16}, Placement{0, 4, 2}},
        TimelineCase{"ownPositionKeepsTheBeat", frame(3.0 / 8.0, 8, 3), 5, 1, {16}, Placement{0, 10, 2}},
        TimelineCase{"hugeStepIsDropped", frame(0.0, 2, 0), INT64_MAX, INT64_MAX, {32, 32}, std::nullopt},
        TimelineCase{"hugeNegativeStepLandsOnTheStart", frame(0.0, 2, 0), INT64_MIN, INT64_MAX, {32},
                     Placement{0, 0, 32}},
        TimelineCase{"hugeAnchorLandsOnTheStart", frame(0.0, 32, INT64_MAX), 0, INT64_MIN, {32},
                     Placement{0, 0, 1}}),
    [](const ::testing::TestParamInfo<TimelineCase>& info) { return std::string(info.param.name); });

TEST(NotePaste, EditorPlacementDropsWhatFallsOutsideTheGrid)
{
    struct Case {
        const char* name;
        PasteFrame frame;
        std::int64_t step, duration, steps;
        std::optional<Placement> expected;
    };
    // The editor drops a note whose start falls before the grid, past it, or rounds onto the grid
    // size, where the timeline would clamp it or carry it into the next measure. For example, 1/3
    // + 1/2 = 5/6 of 3 steps rounds to 3 and is dropped.
    for (const Case& c : std::vector<Case>{
             {"anchor", frame(1.0 / 3.0, 2, 0), 0, 1, 3, Placement{0, 1, 2}},
             {"rounds up to the grid size", frame(1.0 / 3.0, 2, 0), 1, 1, 3, std::nullopt},
             {"before the grid", frame(0.0, 8, 4), 0, 1, 8, std::nullopt},
             {"past the grid", frame(0.75, 8, 0), 3, 2, 12, std::nullopt},
             {"inside", frame(0.25, 8, 0), 2, 2, 16, Placement{0, 8, 4}},
             {"huge", frame(0.0, 2, INT64_MIN), INT64_MAX, INT64_MAX, 32, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        const auto placed = placeInEditor(c.frame, c.step, c.duration, c.steps);
        ASSERT_EQ(placed.has_value(), c.expected.has_value());
        if (placed) {
            EXPECT_EQ(placed->step, c.expected->step);
            EXPECT_EQ(placed->length, c.expected->length);
        }
    }
}

TEST(NotePaste, PasteIntoListReplacesTheSameStepAndRow)
{
    std::vector<PercussionNote> list{PercussionNote(Uuid::random(), PercussionRole::high, 0, 1),
                                     PercussionNote(Uuid::random(), PercussionRole::low, 0, 1),
                                     PercussionNote(Uuid::random(), PercussionRole::high, 4, 1)};
    const Uuid kept = list[1].id, later = list[2].id;
    const std::vector<PercussionNote> copied{PercussionNote(Uuid::random(), PercussionRole::high, 0, 1),
                                             PercussionNote(Uuid::random(), PercussionRole::high, 1, 1),
                                             PercussionNote(Uuid::random(), PercussionRole::high, 9, 1)};
    // With an 8-step source and an 8-step target, each copy keeps its step, and the one at step 9
    // falls off the grid.
    const std::size_t placed =
        pasteIntoList(list, copied, frame(0.0, 8, 0), 8, [](const PercussionNote& source, const Placement& p) {
            return PercussionNote(Uuid::random(), source.role, p.step, p.length);
        });
    // Only the two placed copies are counted. The pasted high hit at step 0 replaces the existing
    // one at that step and row. Survivors keep their order and the new notes follow them.
    EXPECT_EQ(placed, 2u);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].id, kept);
    EXPECT_EQ(list[1].id, later);
    EXPECT_EQ(list[2].stepIndex, 0);
    EXPECT_EQ(list[3].stepIndex, 1);
}

} // namespace
} // namespace quillaro
