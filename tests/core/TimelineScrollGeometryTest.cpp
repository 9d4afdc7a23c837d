/*
 * Checks how a horizontal scroll offset is chosen to follow the playhead or jump to a measure, and
 * how an offset maps back to a measure index, using songs of 4-beat measures. Ten measures in a
 * 1000-pt viewport can scroll up to 1808 pt.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/TimelineScrollGeometry.h"

namespace quillaro {
namespace {

SongPositions fourBeatMeasures(int count) { return SongPositions(std::vector<int>(count, 1)); }

TEST(TimelineScrollGeometry, CenterFollowOfTheWorkedExample)
{
    // Ten 4-beat measures, a 1000-pt viewport, beat 20 (measure 5, local 0).
    const SongPositions song = fourBeatMeasures(10);
    EXPECT_DOUBLE_EQ(maxTimelineScrollOffset(10, 1000), 1808);
    // Beat 20 starts measure 5 at x 228 + 5 × 252 = 1488. Centring it subtracts half the viewport,
    // 1488 − 500 = 988, and 988 / 1808 × 9 rounds to index 5.
    const double offset = centerFollowOffset(song, 20, 1000);
    EXPECT_DOUBLE_EQ(offset, 988);
    EXPECT_EQ(scrollTargetIndex(offset, 1808, lastTimelineColumn(10)), 5);
}

TEST(TimelineScrollGeometry, CenterFollowTable)
{
    const SongPositions ten = fourBeatMeasures(10);
    const SongPositions two = fourBeatMeasures(2);
    struct Case {
        const char* name;
        const SongPositions* song;
        // A viewport under 300 counts as 300, so the narrow case subtracts 150. Results clamp
        // between 0 and the maximum offset.
        double beat, viewport, offset;
    } cases[] = {
        {"content fits the viewport", &two, 6, 1600, 0},
        {"start of the song", &ten, 0, 1000, 0},
        {"end of the song is clamped", &ten, 40, 1000, 1808},
        {"narrow viewport counts as 300", &ten, 20, 100, 1488 - 150},
        {"NaN beat counts as 0", &ten, std::numeric_limits<double>::quiet_NaN(), 1000, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(centerFollowOffset(*c.song, c.beat, c.viewport), c.offset) << c.name;
}

TEST(TimelineScrollGeometry, OverlayCenterFollowUsesTheStraightBeatLine)
{
    // The overlay uses 228 + 63 × beat minus half the viewport, clamped between 0 and the given
    // maximum, so a maximum of 0 pins it at 0.
    EXPECT_DOUBLE_EQ(gpuCenterFollowOffset(20, 1808, 1000), 228 + 20 * 63 - 500);
    EXPECT_DOUBLE_EQ(gpuCenterFollowOffset(20, 0, 1000), 0);
    EXPECT_DOUBLE_EQ(gpuCenterFollowOffset(1000, 1808, 1000), 1808);
    EXPECT_DOUBLE_EQ(gpuCenterFollowOffset(-5, 1808, 1000), 0);
    EXPECT_DOUBLE_EQ(gpuCenterFollowOffset(std::numeric_limits<double>::quiet_NaN(), 1808, 1000), 0);
}

TEST(TimelineScrollGeometry, TargetIndexAndMeasureJumps)
{
    EXPECT_EQ(lastTimelineColumn(0), 3);
    EXPECT_EQ(lastTimelineColumn(10), 9);
    // The index is the offset's share of the maximum times the last column, rounded: 904 / 1808 ×
    // 9 = 4.5 gives 5. A maximum of 0 gives 0.
    struct IndexCase {
        double offset, maxScroll;
        std::int64_t last, expected;
    } indexCases[] = {
        {0, 1808, 9, 0}, {1808, 1808, 9, 9}, {904, 1808, 9, 5}, // 4.5 rounds away from zero
        {5000, 1808, 9, 9}, {-10, 1808, 9, 0}, {300, 0, 9, 0},
    };
    for (const IndexCase& c : indexCases)
        EXPECT_EQ(scrollTargetIndex(c.offset, c.maxScroll, c.last), c.expected) << c.offset;

    struct JumpCase {
        std::int64_t index;
        int measures;
        double offset;
    } jumps[] = {
        {0, 10, 0}, {9, 10, 1808}, {99, 10, 1808}, {-4, 10, 0}, {3, 10, 756}, {8, 10, 1808},
        {2, 3, 296}, // three measures still count four columns: 1296 − 1000
    };
    // A measure's offset is its index × 252, clamped between 0 and the maximum: index 3 gives 756,
    // while index 8 would give 2016 and clamps to 1808.
    for (const JumpCase& c : jumps)
        EXPECT_DOUBLE_EQ(scrollOffsetForMeasure(c.index, c.measures, 1000), c.offset) << c.index;
}

} // namespace
} // namespace quillaro
