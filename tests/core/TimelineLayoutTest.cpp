/*
 * Checks the fixed timeline geometry: column and lane sizes, lane kinds by track index, which
 * measure columns are built for a visible range, and the playhead's x position. It also checks how
 * wheel, trackpad and middle-button drags become horizontal scrolling. The layout values come from
 * timeline_layout. The scroll rules take plain structs, so each table case gives the gesture and
 * the expected delta, or nullopt when the event is passed on.
 */
#include <gtest/gtest.h>

#include "core/TimelineLayout.h"
#include "core/TimelineScrollZones.h"

#include <cmath>
#include <limits>

namespace quillaro {
namespace {

namespace layout = timeline_layout;

TEST(TimelineLayout, ColumnWidthsAddUpToTheMeasureColumn)
{
    EXPECT_EQ(layout::col0Width, 76);
    // Both sums must equal the 252-pt measure column. With col0Width at 76, they fix fretColWidth
    // at 44 and openMuteColWidth at 32.
    EXPECT_EQ(layout::measureWidth, layout::openMuteColWidth + 5 * layout::fretColWidth);
    EXPECT_EQ(layout::measureWidth, layout::col0Width + 4 * layout::fretColWidth);
}

TEST(TimelineLayout, LaneHeightsAndTotals)
{
    // The first four lanes have their own heights, and lanes 4 to 6 are 100.
    const double heights[] = {164, 252, 114, 108, 100, 100, 100};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(layout::trackHeight(i), heights[i]) << "track " << i;
    // Each lane adds its height plus a 2-pt gap, so one lane totals 166 and two total 166 + 254 =
    // 420.
    const struct {
        int tracks;
        double total;
    } totals[] = {{0, 0}, {1, 166}, {2, 420}, {3, 536}, {4, 646}, {5, 748}, {6, 850}};
    for (const auto& c : totals)
        EXPECT_EQ(layout::totalTimelineHeight(c.tracks), c.total) << c.tracks << " tracks";
    // The first lane starts below the ruler and its gap; each lane after the
    // one above and its gap.
    EXPECT_EQ(layout::laneTop(0), 27);
    EXPECT_EQ(layout::laneTop(2), 27 + 166 + 254);
}

TEST(TimelineLayout, CompactLanesAndLaneKinds)
{
    // A lane is compact at heights up to 120, which leaves the first two lanes as the only
    // non-compact ones.
    EXPECT_TRUE(layout::isCompactLane(120));
    EXPECT_FALSE(layout::isCompactLane(120.5));
    EXPECT_FALSE(layout::isCompactLane(layout::trackHeight(0)));
    EXPECT_FALSE(layout::isCompactLane(layout::trackHeight(1)));
    for (int i = 2; i < 7; ++i)
        EXPECT_TRUE(layout::isCompactLane(layout::trackHeight(i))) << "track " << i;

    // Indices 3 and 5 both give percussion.
    EXPECT_EQ(layout::laneKind(0), layout::LaneKind::chordPositions);
    EXPECT_EQ(layout::laneKind(1), layout::LaneKind::melody);
    EXPECT_EQ(layout::laneKind(2), layout::LaneKind::rhythmGuitar);
    EXPECT_EQ(layout::laneKind(3), layout::LaneKind::percussion);
    EXPECT_EQ(layout::laneKind(5), layout::LaneKind::percussion);
}

TEST(TimelineLayout, ContentWidthCountsAtLeastFourColumns)
{
    EXPECT_EQ(totalTimelineContentWidth(0), 1296);
    EXPECT_EQ(totalTimelineContentWidth(3), 1296);
    EXPECT_EQ(totalTimelineContentWidth(5), 1548);
    // measureColumnCount returns at least 4, so an empty song still shows four columns.
    EXPECT_EQ(layout::measureColumnCount(0), 4);
    EXPECT_EQ(layout::measureColumnCount(1000), 1000);
}

TEST(TimelineLayout, BuiltColumnsOfAVisibleRange)
{
    // The expected values read as first column, last column, width before, width after and total
    // width, with 252-pt columns. Ten measures shown from 2 to 7 leave 2 × 252 = 504 before and (9
    // − 7) × 252 = 504 after. A start past the end becomes column 9 alone, an end below the start
    // is raised to it, and a negative start becomes 0.
    const struct Case {
        const char* name;
        std::int64_t start, end, measures;
        layout::BuiltColumns expected;
    } cases[] = {
        {"no measures: four placeholder columns, no spacers", 0, 10, 0, {0, 3, 0, 0, 1008}},
        {"ten measures, range 2 to 7", 2, 7, 10, {2, 7, 504, 504, 2520}},
        {"start past the last column: one cell at the end", 12, 14, 10, {9, 9, 2268, 0, 2520}},
        {"end below start: one cell at the start", 5, 3, 10, {5, 5, 1260, 1008, 2520}},
        {"negative start clamps to the first column", -3, 1, 10, {0, 1, 0, 2016, 2520}},
        {"a thousand measures scrolled far", 600, 607, 1000, {600, 607, 151200, 392 * 252.0, 252000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout::builtColumns(c.start, c.end, c.measures, 252), c.expected) << c.name;
}

TEST(TimelineLayout, PlayheadContentX)
{
    // (0, 0) is the first column's left edge at 228. (2, 2) adds two 252-pt columns and two 63-pt
    // beats, giving 858.
    EXPECT_EQ(layout::playheadContentX(0, 0), 228);
    EXPECT_EQ(layout::playheadContentX(2, 2), 858);
}

// Wheel and trackpad input: (dx, dy, precise, shift, zone) → the scroll delta
// or passed on (nullopt).
TEST(TimelineScrollZones, WheelDecisions)
{
    // Over the lanes, a trackpad swipe scrolls only when dx is above 0.5 and more than 1.15 times
    // dy, at −1.25 × dx (10 gives −12.5). A mouse notch scrolls 24 over the ruler and 26 with
    // Shift over the lanes. Over the ruler the larger axis wins, with ties going to dx. Non-finite
    // input is passed on.
    enum Zone { none, lanes, ruler };
    const struct Case {
        const char* name;
        double dx, dy;
        bool precise, shift;
        Zone zone;
        std::optional<double> delta;
    } cases[] = {
        {"trackpad swipe over the lanes", 10, 2, true, false, lanes, -12.5},
        {"trackpad diagonal over the lanes is vertical", 3, 3, true, false, lanes, std::nullopt},
        {"trackpad dx at the lane minimum", 0.5, 0, true, false, lanes, std::nullopt},
        {"trackpad dx just over the lane minimum", 0.6, 0, true, false, lanes, -0.75},
        {"dx barely more than 1.15 dy", 1.16, 1, true, false, lanes, -1.45},
        {"notch over the ruler", 0, 1, false, false, ruler, -24},
        {"notch over the lanes is vertical", 0, 1, false, false, lanes, std::nullopt},
        {"notch with Shift over the lanes", 0, 1, false, true, lanes, -26},
        {"trackpad with Shift over the lanes", 0, -4, true, true, lanes, 5.4},
        {"Shift over the lanes inside the deadband", 0.005, 0.005, true, true, lanes, std::nullopt},
        {"ruler inside the deadband", 0.01, 0, false, false, ruler, std::nullopt},
        {"ruler: ties go to dx", 1, 1, false, false, ruler, -24},
        {"ruler: dy dominates", 1, -2, false, false, ruler, 48},
        {"ruler trackpad", -8, 0, true, false, ruler, 10},
        {"notch to the left over the lanes", -1, 0, false, false, lanes, 24},
        {"outside every zone", 10, 0, true, true, none, std::nullopt},
        {"not finite", std::numeric_limits<double>::infinity(), 0, true, false, ruler, std::nullopt},
    };
    for (const Case& c : cases) {
        WheelScrollInput input{c.dx, c.dy, c.precise, c.shift, c.zone == ruler, c.zone == lanes};
        const std::optional<double> got = wheelScrollDelta(input);
        ASSERT_EQ(got.has_value(), c.delta.has_value()) << c.name;
        if (got) {
            EXPECT_NEAR(*got, *c.delta, 1e-9) << c.name;
        }
    }
}

TEST(TimelineScrollZones, HorizontalOnlyWinsOverTheTimelineArea)
{
    // The ruler lies inside the timeline area: its rule applies.
    const WheelScrollInput both{0, 1, false, false, true, true};
    // A point in both zones takes the ruler's rule, so a vertical notch scrolls −24 instead of
    // being passed on.
    EXPECT_EQ(wheelScrollDelta(both), -24);
}

TEST(TimelineScrollZones, MiddleButtonPan)
{
    // Dragging 100 pt left from offset 100 gives offset 200 at measure index 1. The offset clamps
    // at 0, and 20 measures in an 800-pt view stop at 4528 with index 19.
    const struct Case {
        const char* name;
        double startOffset, startX, x;
        int measures;
        double viewport;
        PanScroll expected;
    } cases[] = {
        {"drag left moves to later measures", 100, 500, 400, 20, 800, {200, 1}},
        {"drag right past the start clamps at 0", 100, 400, 900, 20, 800, {0, 0}},
        {"drag far left clamps at the end", 100, 500, -10000, 20, 800, {4528, 19}},
        {"content narrower than the viewport", 0, 500, 100, 2, 2000, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(middleButtonPanScroll(c.startOffset, c.startX, c.x, c.measures, c.viewport), c.expected) << c.name;
}

} // namespace
} // namespace quillaro
