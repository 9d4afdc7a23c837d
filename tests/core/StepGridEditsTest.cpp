/*
 * Checks the step-grid editing rules on melody notes, rhythm strokes and percussion rows. These
 * cover fitting a note's length to the grid, toggling a note in a row, changing one note's length
 * or step by id, moving a selected group by one shared offset, and removing notes or dropping
 * those beyond a shrunk grid. Notes are built with fresh random ids, so the tests compare ids and
 * positions against their own starting copies. Edits change the vector in place and report what
 * they did through their return value.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/StepGridEdits.h"

namespace quillaro {
namespace {

using namespace stepgrid;

// A melody note by step, pitch and length.
Guitar2Note melody(std::int64_t step, std::uint8_t pitch, std::int64_t length = 1)
{
    return Guitar2Note(Uuid::random(), step, pitch, length, 95);
}

RhythmGuitarNote stroke(std::int64_t step, RhythmGuitarRole role, std::int64_t length = 1)
{
    return RhythmGuitarNote(Uuid::random(), role, step, length);
}

TEST(StepGridRules, FitLengthCutsAtTheGridEndAndNeverBelowOne)
{
    // fitLength keeps at most steps − step steps and never less than 1. So length 100 at step 5 of
    // 8 becomes 3, and a length of 0 or below becomes 1. The last two cases feed 64-bit extremes,
    // where steps − step cannot be computed directly without overflow.
    struct Case {
        std::int64_t length, steps, step, expected;
    };
    for (const Case& c : std::vector<Case>{
             {3, 8, 0, 3},
             {100, 8, 5, 3},
             {0, 8, 2, 1},
             {-7, 8, 2, 1},
             {4, 8, 7, 1},
             {4, 8, 12, 1},  // a note past the grid's end keeps one step
             {4, 8, -3, 4},  // a note before the grid is not stretched
             {INT64_MAX, 32, INT64_MIN, (std::int64_t{1} << 40) + 32},
             {INT64_MIN, 8, INT64_MAX, 1},
         }) {
        SCOPED_TRACE(::testing::Message() << c.length << " " << c.steps << " " << c.step);
        EXPECT_EQ(fitLength(c.length, c.steps, c.step), c.expected);
    }
}

TEST(StepGridRules, SpansAndMidpoints)
{
    // spanContains(start, length, step) holds for start ≤ step < start + length, so a note at 2 of
    // length 2 covers step 3 but not step 4.
    EXPECT_TRUE(spanContains(2, 2, 3));
    EXPECT_FALSE(spanContains(2, 2, 4));
    EXPECT_FALSE(spanContains(2, 0, 2)); // a length of 0 covers nothing
    EXPECT_FALSE(spanContains(INT64_MIN, INT64_MAX, INT64_MAX));
    // (60 + 67) / 2 = 63.5 rounds down to 63, the six-string set gives (40 + 64) / 2 = 52, and the
    // list 127, 126 gives 126.
    EXPECT_EQ(midpointPitch({60, 67}), 63);
    EXPECT_EQ(midpointPitch({40, 47, 52, 55, 59, 64}), 52);
    EXPECT_EQ(midpointPitch({127, 126}), 126);
    EXPECT_EQ(midpointPitch({}), std::nullopt);
    // clampedSteps holds a grid size within 2..32.
    for (std::int64_t n : std::vector<std::int64_t>{-5, 0, 1, 2, 17, 32, 40, INT64_MAX})
        EXPECT_EQ(clampedSteps(n), std::clamp<std::int64_t>(n, 2, 32));
}

TEST(StepGridRules, ToggleRemovesTheFirstCoveringNoteOfTheRowOrAppends)
{
    // toggle removes the first note, in vector order, whose row matches and whose span covers the
    // step, and returns its id. If there is none, it appends the note made by the callback and
    // returns nothing. The step is not checked against the grid, so step 99 appends.
    struct Case {
        const char* name;
        std::int64_t row, step;
        bool removes;
        std::size_t removedIndex; // when it removes
    };
    // Two overlapping C4 notes cover step 3; an E4 note spans steps 2 and 3.
    const std::vector<Guitar2Note> start{melody(2, 60, 2), melody(3, 60, 1), melody(2, 64, 2)};
    for (const Case& c : std::vector<Case>{
             {"inside a span of the row", 64, 3, true, 2},
             {"first of two covering", 60, 3, true, 0},
             {"another pitch at a covered step", 62, 3, false, 0},
             {"past the span", 64, 4, false, 0},
             {"off the grid is not checked", 60, 99, false, 0},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<Guitar2Note> notes = start;
        const auto removed = toggle(notes, c.row, c.step, [&] { return melody(c.step, std::uint8_t(c.row)); });
        EXPECT_EQ(removed.has_value(), c.removes);
        if (c.removes) {
            EXPECT_EQ(*removed, start[c.removedIndex].id);
            std::vector<Guitar2Note> expected = start;
            expected.erase(expected.begin() + std::ptrdiff_t(c.removedIndex));
            EXPECT_EQ(notes, expected);
        } else {
            ASSERT_EQ(notes.size(), start.size() + 1);
            EXPECT_EQ(notes.back().stepIndex, c.step);
            EXPECT_EQ(rowOf(notes.back()), c.row);
        }
    }
}

TEST(StepGridRules, LengthUpdateAndSingleMoveFindTheNoteById)
{
    // updateLength finds the note by id and fits the new length to an 8-step grid from the note's
    // step: 100 at step 5 gives 3, and −2 gives 1. It returns false for an unknown id.
    std::vector<Guitar2Note> notes{melody(5, 60, 2), melody(1, 62, 3)};
    EXPECT_FALSE(updateLength(notes, Uuid::random(), 4, 8));
    EXPECT_TRUE(updateLength(notes, notes[0].id, 100, 8));
    EXPECT_EQ(notes[0].durationSteps, 3);
    EXPECT_TRUE(updateLength(notes, notes[0].id, -2, 8));
    EXPECT_EQ(notes[0].durationSteps, 1);

    struct Case {
        std::int64_t toStep, steps, step, length;
    };
    // moveToStep clamps the target into the grid and refits the length. −4 lands on step 0 with
    // length 3 kept, 99 lands on the last step 7 with length 1, and a grid of 0 or fewer steps
    // leaves step 0 with length 1. The note keeps its pitch.
    for (const Case& c : std::vector<Case>{{-4, 8, 0, 3}, {99, 8, 7, 1}, {6, 8, 6, 2}, {3, 0, 0, 1}, {3, INT64_MIN, 0, 1}}) {
        SCOPED_TRACE(c.toStep);
        std::vector<Guitar2Note> moved{melody(1, 62, 3)};
        Guitar2Note* note = moveToStep(moved, moved[0].id, c.toStep, c.steps);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->stepIndex, c.step);
        EXPECT_EQ(note->durationSteps, c.length);
        EXPECT_EQ(note->note, 62);
    }
    EXPECT_EQ(moveToStep(notes, Uuid::random(), 0, 8), nullptr);
}

// One group move: the notes (step, row), the requested offsets, the grid and
// the rows; the expected (step, row) of every note afterwards, or nothing
// when no note may move.
struct GroupCase {
    const char* name;
    std::vector<std::pair<std::int64_t, std::int64_t>> notes;
    std::int64_t deltaSteps, deltaRows, steps;
    RowRange rows;
    // nullopt means the move is refused: the returned index list is empty and the vector is
    // unchanged.
    std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> expected;
};

class GroupMoveTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupMoveTest, MovesTheSelectionTogetherWithinTheGridAndRows)
{
    // Every selected note gets length 2, so the refit length can be checked after the move. The
    // extra note at the end must come out untouched, and the returned indices are the selected
    // notes' positions in the vector.
    const GroupCase& c = GetParam();
    std::vector<Guitar2Note> notes;
    std::set<Uuid> ids;
    for (auto [step, row] : c.notes) {
        notes.push_back(melody(step, std::uint8_t(row), 2));
        ids.insert(notes.back().id);
    }
    notes.push_back(melody(0, 72)); // never selected
    const std::vector<Guitar2Note> before = notes;

    const auto moved = moveGroup(notes, ids, c.deltaSteps, c.deltaRows, c.steps, c.rows);
    if (!c.expected) {
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(notes, before);
        return;
    }
    ASSERT_EQ(moved.size(), c.notes.size());
    for (std::size_t i = 0; i < c.notes.size(); ++i) {
        EXPECT_EQ(moved[i], i);
        EXPECT_EQ(notes[i].stepIndex, (*c.expected)[i].first) << i;
        EXPECT_EQ(rowOf(notes[i]), (*c.expected)[i].second) << i;
        EXPECT_EQ(notes[i].id, before[i].id);
        EXPECT_EQ(notes[i].durationSteps, fitLength(2, c.steps, notes[i].stepIndex));
    }
    EXPECT_EQ(notes.back(), before.back());
}

// Offsets are limited so every selected note stays on the grid and within its rows. For example,
// −2 steps against a note at step 0 becomes 0, and +10 rows against pitch 105 becomes +3. A move
// is refused only when both limited offsets are 0. A stroke in row 3, the last of kRhythmRoleRows,
// blocks any +1 row move of its group.
INSTANTIATE_TEST_SUITE_P(
    StepGridRules, GroupMoveTest,
    ::testing::Values(
        GroupCase{"stepsPressedAgainstTheStartMoveOnlyInPitch", {{0, 60}, {3, 64}}, -2, 2, 8, kMelodyPitchRange,
                  {{{0, 62}, {3, 66}}}},
        GroupCase{"pitchLimitedByTheHighestNote", {{1, 100}, {2, 105}}, 0, 10, 8, kMelodyPitchRange,
                  {{{1, 103}, {2, 108}}}},
        GroupCase{"bothOffsetsLimitedToZero", {{0, 40}, {7, 50}}, -1, -3, 8, kMelodyPitchRange, std::nullopt},
        GroupCase{"stepLimitedByTheLastStep", {{5, 60}, {6, 60}}, 4, 0, 8, kMelodyPitchRange, {{{6, 60}, {7, 60}}}},
        GroupCase{"zeroOffsets", {{1, 60}}, 0, 0, 8, kMelodyPitchRange, std::nullopt},
        // A note off the grid: the step bounds cross and the lower one (0)
        // wins, so the clamp brings it back when the group moves at all.
        GroupCase{"noteBeyondTheGridComesBack", {{0, 60}, {10, 62}}, 1, 1, 8, kMelodyPitchRange,
                  {{{0, 61}, {7, 63}}}},
        GroupCase{"noteBeyondTheGridAloneDoesNotMove", {{0, 60}, {10, 62}}, 1, 0, 8, kMelodyPitchRange,
                  std::nullopt},
        // Pitches outside 40…108 from a file never move further out, and a
        // move in time alone keeps them.
        GroupCase{"pitchBelowTheRangeMayRise", {{1, 30}, {2, 60}}, 0, 5, 8, kMelodyPitchRange,
                  {{{1, 35}, {2, 65}}}},
        GroupCase{"pitchBelowTheRangeDoesNotSink", {{1, 30}, {2, 60}}, 0, -5, 8, kMelodyPitchRange, std::nullopt},
        GroupCase{"pitchAboveTheRangeMaySink", {{1, 120}}, 0, -30, 8, kMelodyPitchRange, {{{1, 90}}}},
        GroupCase{"pitchAboveTheRangeMayNotPassItsFloor", {{1, 120}}, 0, -100, 8, kMelodyPitchRange, {{{1, 40}}}},
        GroupCase{"horizontalMoveKeepsAnOutOfRangePitch", {{1, 120}, {2, 20}}, 3, 0, 8, kMelodyPitchRange,
                  {{{4, 120}, {5, 20}}}},
        GroupCase{"rolesPressedAgainstTheLastRow", {{0, 1}, {2, 3}}, 0, 1, 8, kRhythmRoleRows, std::nullopt},
        GroupCase{"rolesPressedAgainstTheLastRowStillMoveInTime", {{0, 1}, {2, 3}}, 2, 1, 8, kRhythmRoleRows,
                  {{{2, 1}, {4, 3}}}},
        GroupCase{"percussionRowsUp", {{0, 1}, {1, 2}}, 0, -1, 12, kPercussionRoleRows, {{{0, 0}, {1, 1}}}},
        GroupCase{"extremeOffsetsAndSteps", {{INT64_MAX, 60}, {INT64_MIN, 61}}, INT64_MIN, INT64_MAX, 32,
                  kMelodyPitchRange, {{{31, 107}, {0, 108}}}}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST(StepGridRules, GroupMoveOfRolesSetsTheRoleOfTheRow)
{
    std::vector<RhythmGuitarNote> notes{stroke(0, RhythmGuitarRole::bassLow), stroke(2, RhythmGuitarRole::chordLow)};
    // Moving strokes by +1 row sets each stroke's role to the new row's role, so bassLow becomes
    // bassHigh and chordLow becomes chordHigh. An empty selection, or one whose ids match no note,
    // moves nothing.
    const auto moved = moveGroup(notes, {notes[0].id, notes[1].id}, 0, 1, 8, kRhythmRoleRows);
    EXPECT_EQ(moved.size(), 2u);
    EXPECT_EQ(notes[0].role, RhythmGuitarRole::bassHigh);
    EXPECT_EQ(notes[1].role, RhythmGuitarRole::chordHigh);
    EXPECT_EQ(distinctRoles(notes), (std::vector{RhythmGuitarRole::bassHigh, RhythmGuitarRole::chordHigh}));
    EXPECT_TRUE(moveGroup(notes, {}, 1, 1, 8, kRhythmRoleRows).empty());
    EXPECT_TRUE(moveGroup(notes, {Uuid::random()}, 1, 1, 8, kRhythmRoleRows).empty());
}

TEST(StepGridRules, RemovalAndGridResizeKeepTheOrderOfTheRest)
{
    std::vector<Guitar2Note> notes{melody(0, 60), melody(9, 62), melody(6, 64, 4), melody(15, 65), melody(3, 67)};
    const std::vector<Guitar2Note> start = notes;
    // removeIds returns how many notes it removed, ignores ids not in the vector, and keeps the
    // rest in order.
    EXPECT_EQ(removeIds(notes, {notes[1].id, notes[3].id, Uuid::random()}), 2u);
    EXPECT_EQ(notes, (std::vector{start[0], start[2], start[4]}));
    EXPECT_EQ(removeIds(notes, {}), 0u);

    struct Case {
        bool fitLengths;
        std::int64_t lengthAtSix;
    };
    // dropBeyondGrid with 8 steps drops the notes at steps 9 and 15. With fitLengths true it also
    // cuts the 4-step note at step 6 to the 2 steps left; otherwise that length stays 4.
    for (const Case& c : {Case{false, 4}, Case{true, 2}}) {
        std::vector<Guitar2Note> resized = start;
        dropBeyondGrid(resized, 8, c.fitLengths);
        ASSERT_EQ(resized.size(), 3u);
        EXPECT_EQ(resized[0].id, start[0].id);
        EXPECT_EQ(resized[1].id, start[2].id);
        EXPECT_EQ(resized[1].durationSteps, c.lengthAtSix);
        EXPECT_EQ(resized[2].id, start[4].id);
    }
}

} // namespace
} // namespace quillaro
