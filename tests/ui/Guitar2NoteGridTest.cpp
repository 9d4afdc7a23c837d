/*
 * Tests the pure geometry of the melody note grid: pitch rows, point hits, marquee selection,
 * press targets, and the rounding of moves and resizes. Geometry::make lays the rows out 176 pt
 * wide at 13 pt per pitch row, with the highest pitch at the top. The width is split into the
 * clamped step count. Every other function takes that geometry, or a step width taken from it,
 * together with the notes. They return ids, steps or pitches and never change the notes.
 */
#include "ui/cells/Guitar2NoteGrid.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillaro {
namespace {

using namespace melodygrid;

Guitar2Note note(std::int64_t step, std::uint8_t pitch, std::int64_t length = 1)
{
    return Guitar2Note(Uuid::random(), step, pitch, length, 95);
}

Geometry standardGrid(int subdivisions = 8)
{
    // With no notes the rows run from 108 down to 40, which is 69 rows. 69 × 13 gives the 897 pt
    // content height checked below.
    return Geometry::make(176, subdivisions, pitchRows({}, {}));
}

TEST(Guitar2NoteGridTest, RowsSpanAtLeast40To108AndGrowForOutsideNotes)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> chord;
        std::vector<Guitar2Note> melody;
        int top, bottom;
    };
    const std::vector<Case> cases{
        {"empty measure", {}, {}, 108, 40},
        {"standard chord notes change nothing", {40, 47, 52, 56, 59, 64, 88}, {}, 108, 40},
        {"melody note at 110", {}, {note(0, 110)}, 110, 40},
        {"melody note at 36", {}, {note(0, 36)}, 108, 36},
        {"chord note above", {112}, {note(0, 60)}, 112, 40},
    };
    for (const Case& c : cases) {
        const PitchRows rows = pitchRows(c.chord, c.melody);
        EXPECT_EQ(rows.top, c.top) << c.name;
        EXPECT_EQ(rows.bottom, c.bottom) << c.name;
        ASSERT_EQ(rows.pitches.size(), std::size_t(c.top - c.bottom + 1)) << c.name;
        EXPECT_EQ(rows.pitches.front(), c.top) << c.name;
        EXPECT_EQ(rows.pitches.back(), c.bottom) << c.name;
    }
    // A note at 110 widens the rows to 110 through 40, which is 71 rows, and 71 × 13 = 923.
    EXPECT_EQ(standardGrid().contentHeight(), 897);
    EXPECT_EQ(Geometry::make(176, 8, pitchRows({}, std::vector{note(0, 110)})).contentHeight(), 923);
}

TEST(Guitar2NoteGridTest, StoredStepCountsAreClampedForDrawingAndHits)
{
    // The stored count is clamped to 2 through 32 steps: 1 gives 176 / 2 = 88, and 64 gives 176 /
    // 32 = 5.5.
    EXPECT_EQ(standardGrid(1).stepWidth(), 88);
    EXPECT_EQ(standardGrid(64).stepWidth(), 5.5);
    EXPECT_EQ(standardGrid(8).stepWidth(), 22);
}

TEST(Guitar2NoteGridTest, PointsMapToClampedStepAndPitch)
{
    struct Case {
        QPointF point;
        Hit hit;
    };
    const Geometry g = standardGrid();
    // With 22 pt steps, x 154 is exactly step 7 and 153.9 is still step 6. y 13 starts the second
    // row, pitch 107. Row 36 is 108 − 36 = 72. Points outside the grid clamp to its edge cells.
    const std::vector<Case> cases{
        {{154, 0}, {7, 108}},   {{153.9, 0}, {6, 108}}, {{10, 12.9}, {0, 108}}, {{10, 13}, {0, 107}},
        {{-5, -20}, {0, 108}},  {{500, 2000}, {7, 40}}, {{22, 36 * 13 + 1}, {1, 72}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.hit(c.point), c.hit) << c.point.x() << ", " << c.point.y();
}

TEST(Guitar2NoteGridTest, MarqueeSelectsTheBarsItTouches)
{
    const Geometry g = standardGrid(32); // steps of 5.5 pt, bars at least 8 pt wide
    const Guitar2Note shortNote = note(0, 108);
    const Guitar2Note c4 = note(8, 60, 2);
    const Guitar2Note other = note(20, 50);
    const std::vector notes{shortNote, c4, other};
    struct Case {
        const char* name;
        QRectF marquee;
        std::set<Uuid> ids;
    };
    // The short note covers only 5.5 pt, but its bar is drawn 8 pt wide, so a marquee starting at
    // x 7 still reaches it. Row 48 is 108 − 48 = 60, the row of C4.
    const std::vector<Case> cases{
        {"reaches the short note by its 8 pt minimum", {7, 2, 4, 4}, {shortNote.id}},
        {"a flat marquee crosses the row of C4", {0, 48 * 13 + 6, 176, 1}, {c4.id}},
        {"nothing", {150, 10, 20, 20}, {}},
        {"everything", {0, 0, 176, 897}, {shortNote.id, c4.id, other.id}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(notesInMarquee(g, notes, c.marquee), c.ids) << c.name;
}

TEST(Guitar2NoteGridTest, PressesFindTheTopmostBarAndItsHandle)
{
    const Geometry g = standardGrid(); // steps of 22 pt
    const Guitar2Note under = note(0, 72, 2);
    const Guitar2Note over = note(1, 72, 1);
    const std::vector notes{under, over};
    // This is the middle of row 36, pitch 72, the row both notes share.
    const double y = 36 * 13 + 6;
    struct Case {
        const char* name;
        std::set<Uuid> selected;
        QPointF point;
        PressTarget target;
    };
    // At x 26 both bars cover step 1. The later note wins unless the earlier one is selected. The
    // handle is 35 % of the 22 pt bar, 7.7 pt, so it starts at 44 − 7.7 = 36.3 and x 40 falls on
    // it.
    const std::vector<Case> cases{
        {"empty grid", {}, {100, y}, {}},
        {"the first step of the long bar", {}, {5, y}, {PressKind::bar, under.id}},
        {"overlap: the later note lies above", {}, {26, y}, {PressKind::bar, over.id}},
        {"overlap: a selected note lies above", {under.id}, {26, y}, {PressKind::bar, under.id}},
        {"the right 35 % (at most 8 pt) is the handle", {}, {40, y}, {PressKind::resizeHandle, over.id}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pressTarget(g, notes, c.selected, c.point), c.target) << c.name;
}

TEST(Guitar2NoteGridTest, MovesRoundHalfAwayFromZeroAndStayInTheGrid)
{
    struct Case {
        const char* name;
        Guitar2Note n;
        QPointF translation;
        double scrolled;
        MoveDelta delta;
        NotePlace place;
    };
    const std::vector<Case> cases{
        {"0.4 step and 0.4 row stay", note(3, 60), {0.4 * 22, 0.4 * 13}, 0, {0, 0}, {3, 60}},
        {"0.5 step moves one", note(3, 60), {11, 0}, 0, {1, 0}, {4, 60}},
        {"-0.5 step moves one back", note(3, 60), {-11, 0}, 0, {-1, 0}, {2, 60}},
        {"half a row down", note(3, 60), {0, 6.5}, 0, {0, 1}, {3, 59}},
        {"scrolling adds rows", note(3, 60), {0, 0}, 26, {0, 2}, {3, 58}},
        {"step 6 by five of 8 lands on 7", note(6, 60), {5 * 22, 0}, 0, {5, 0}, {7, 60}},
        {"up past 108 stops at 108", note(0, 106), {0, -5 * 13}, 0, {0, -5}, {0, 108}},
        {"sideways keeps 110", note(0, 110), {22, 0}, 0, {1, 0}, {1, 110}},
        {"sideways keeps 36", note(4, 36), {-44, 3}, 0, {-2, 0}, {2, 36}},
    };
    for (const Case& c : cases) {
        // The translation is divided by the step width and the 13 pt row height, with the scroll
        // offset added to y. Each is rounded half away from zero. Scrolling 26 pt gives 2 rows,
        // which lowers the pitch by 2.
        const MoveDelta d = moveDelta(c.translation, c.scrolled, 22);
        EXPECT_EQ(d, c.delta) << c.name;
        // The target step is clamped to 0 through 7, so step 6 + 5 lands on 7. The pitch is
        // clamped to 40 through 108 only when the row delta is nonzero, which is why 110 and 36
        // survive sideways moves.
        EXPECT_EQ(singleMoveTarget(c.n, d, 8), c.place) << c.name;
    }
    // An offset of −6.5 pt is half a row and rounds to one row up. −40 pt is about −3.08 rows, or
    // three rows, and 107 + 3 clamps to 108. An offset of 6 pt stays under half a row, so 110 is
    // kept.
    EXPECT_EQ(livePitch(60, -6.5), 61);
    EXPECT_EQ(livePitch(110, 6), 110);
    EXPECT_EQ(livePitch(107, -40), 108);
}

TEST(Guitar2NoteGridTest, ResizingKeepsOneStepAndTheGridsEnd)
{
    struct Case {
        const char* name;
        int subdivisions;
        Guitar2Note n;
        double dx;
        double liveDelta;
        std::int64_t length;
    };
    const std::vector<Case> cases{
        {"one step at the last step cannot grow", 8, note(7, 60), 60, 0, 1},
        {"far left gives one step", 8, note(2, 60, 3), -500, -44, 1},
        {"16 steps: step 14 grows to 2 at most", 16, note(14, 60), 200, 11, 2},
        {"half a step rounds up", 8, note(0, 60, 1), 11, 11, 2},
        {"no change", 8, note(0, 60, 2), 0, 0, 2},
    };
    // The live delta is the clamped width change in points, and the length is that change rounded
    // to whole steps. The length never drops below 1 or reaches past the last step. For length 3
    // dragged −500 pt, the delta stops at −2 steps (−44 pt), leaving length 1.
    for (const Case& c : cases) {
        const double w = 176.0 / c.subdivisions;
        EXPECT_DOUBLE_EQ(liveResizeDelta(c.dx, w, c.subdivisions, c.n), c.liveDelta) << c.name;
        EXPECT_EQ(resizedLength(c.dx, w, c.subdivisions, c.n), c.length) << c.name;
    }
}

} // namespace
} // namespace quillaro
