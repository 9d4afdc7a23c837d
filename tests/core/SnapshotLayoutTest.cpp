/*
 * Pins snapshot and playback-overlay geometry to fixed numbers. rowsFor stacks track rows, and
 * layoutFor lays measures into columns and tiles of a normal or folded timeline. loopColumnsFor
 * clamps the loop range, foldedPitchWindow picks the visible pitches, and the overlay helpers turn
 * scroll, presses, drags and wheel input into offsets and beats. The cases share a 228-point
 * header (274 folded) and 252-point whole measures of four beats, so a beat is 63 points.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/MeasureBlock.h"
#include "core/PlaybackOverlayGeometry.h"
#include "core/SnapshotLayout.h"

namespace quillaro {
namespace {

using namespace snapshot;

TEST(SnapshotLayout, RowOriginsAndTotalHeight)
{
    struct Case {
        std::size_t tracks;
        std::vector<double> origins;
        std::vector<double> heights;
        double totalHeight;
    };
    // After the first row, each row starts 2 points below the one above (193 + 252 + 2 = 447). A
    // fifth track adds a 100-point row, and the total adds 10 (673 + 100 + 10 = 783).
    const Case cases[] = {
        {0, {}, {}, 200},
        {4, {27, 193, 447, 563}, {164, 252, 114, 108}, 681},
        {5, {27, 193, 447, 563, 673}, {164, 252, 114, 108, 100}, 783},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tracks);
        const Rows rows = rowsFor(c.tracks);
        EXPECT_EQ(rows.origins, c.origins);
        EXPECT_EQ(rows.heights, c.heights);
        EXPECT_DOUBLE_EQ(rows.totalHeight, c.totalHeight);
    }
}

TEST(SnapshotLayout, NormalLayoutHasAtLeastFourColumnsInTilesOfFour)
{
    // Two measures still get four columns, only the first two being measures: 228 + 4 × 252 = 1236
    // wide, one tile.
    const Layout two = layoutFor(std::vector<int>{1, 1}, 4);
    EXPECT_FALSE(two.folded);
    EXPECT_DOUBLE_EQ(two.headerWidth, 228);
    ASSERT_EQ(two.columns.size(), 4u);
    EXPECT_TRUE(two.columns[1].isMeasure);
    EXPECT_FALSE(two.columns[2].isMeasure);
    EXPECT_DOUBLE_EQ(two.totalWidth, 228 + 4 * 252);
    ASSERT_EQ(two.tiles.size(), 1u);

    // Nine measures fill tiles of four columns, 4 + 4 + 1, so the last tile starts at column 8 and
    // is one column wide.
    const Layout nine = layoutFor(std::vector<int>(9, 1), 4);
    ASSERT_EQ(nine.tiles.size(), 3u);
    EXPECT_DOUBLE_EQ(nine.tiles[1].x, 228 + 4 * 252);
    EXPECT_DOUBLE_EQ(nine.tiles[1].width, 1008);
    EXPECT_EQ(nine.tiles[2].firstColumn, 8u);
    EXPECT_DOUBLE_EQ(nine.tiles[2].width, 252);
    // The picture is linear in beats.
    EXPECT_DOUBLE_EQ(nine.beatX(4 * 5), nine.columns[5].x);
}

TEST(SnapshotLayout, FoldedPackingAndRulerLabels)
{
    const Layout layout = layoutFor(std::vector<int>{1, 2, 4, 5}, 4);
    EXPECT_TRUE(layout.folded);
    EXPECT_DOUBLE_EQ(layout.headerWidth, 274);
    // A folded column is 252 divided by its divisor; labels from 115 points wide align left.
    const double widths[] = {252, 126, 63, 50.4};
    const char* labels[] = {"小節 1", "小節 2 [1/2]", "3 (1/4)", "4 1/5"};
    const double fonts[] = {10.5, 10.5, 9, 8};
    ASSERT_EQ(layout.columns.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Column& column = layout.columns[i];
        EXPECT_NEAR(column.width, widths[i], 1e-9);
        const RulerLabel label = foldedRulerLabel(static_cast<std::int64_t>(i), column.width, column.divisor, false);
        EXPECT_EQ(label.text, labels[i]);
        EXPECT_DOUBLE_EQ(label.fontSize, fonts[i]);
        EXPECT_EQ(label.leftAligned, column.width >= 115);
        EXPECT_EQ(label.tint, column.divisor >= 2 ? RulerTint::yellow : RulerTint::white);
    }
    ASSERT_EQ(layout.tiles.size(), 1u);
    EXPECT_DOUBLE_EQ(layout.tiles[0].x, 274);
    EXPECT_NEAR(layout.tiles[0].width, 491.4, 1e-9);
    // Beat 4 + 2 starts measure 3 in both the beat line and the columns.
    EXPECT_NEAR(layout.beatX(6), layout.columns[2].x, 1e-9);

    // Whole columns in a folded song fill tiles of exactly 1008 points.
    const Layout wide = layoutFor(std::vector<int>{1, 1, 1, 1, 1, 2}, 4);
    // Five whole columns and a half one: the first four fill 1008 points, so the second tile
    // starts at column 4.
    ASSERT_EQ(wide.tiles.size(), 2u);
    EXPECT_DOUBLE_EQ(wide.tiles[0].width, 1008);
    EXPECT_EQ(wide.tiles[1].firstColumn, 4u);
    EXPECT_DOUBLE_EQ(wide.tiles[1].x, 274 + 1008);

    // The last argument marks a looped measure, which prefixes the label and, at 84 points, tints
    // it orange.
    EXPECT_EQ(foldedRulerLabel(0, 252, 1, true).text, "🔂 小節 1");
    EXPECT_EQ(foldedRulerLabel(0, 84, 1, true).tint, RulerTint::orange);
    EXPECT_EQ(foldedRulerLabel(6, 84, 1, false).text, "小節7");
    EXPECT_EQ(normalRulerLabel(2, true).text, "🔂 小節 3");
    EXPECT_EQ(normalRulerLabel(2, false).text, "小節 3");
}

TEST(SnapshotLayout, LoopRangeClamping)
{
    struct Case {
        const char* name;
        bool enabled;
        std::int64_t start, end;
        std::size_t count;
        std::optional<std::int64_t> shownStart;
        std::int64_t shownEnd;
    };
    // The start is clamped to 0 … count − 1 (−1 → 0, 9 → 5), the end to start … count − 1 (40 → 5,
    // 1 → 3). A disabled loop or empty song shows no range.
    const Case cases[] = {
        {"measures 2 to 3", true, 1, 2, 6, 1, 2},
        {"end beyond the song", true, 1, 40, 6, 1, 5},
        {"end before the start", true, 3, 1, 6, 3, 3},
        {"negative start", true, -1, 2, 6, 0, 2},
        {"start beyond the song", true, 9, 12, 6, 5, 5},
        {"loop off", false, 1, 2, 6, std::nullopt, 0},
        {"no measures", true, 0, 3, 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoopColumns loop = loopColumnsFor(c.enabled, c.start, c.end, c.count);
        EXPECT_EQ(loop.start, c.shownStart);
        if (c.shownStart) {
            EXPECT_EQ(loop.end, c.shownEnd);
            EXPECT_FALSE(loop.contains(*c.shownStart - 1));
            EXPECT_TRUE(loop.contains(c.shownEnd));
            EXPECT_FALSE(loop.contains(c.shownEnd + 1));
        }
    }
}

TEST(SnapshotLayout, ScrollLimitAndViewportFallback)
{
    // The limit is width + 60 − viewport, floored at 0: 1236 + 60 − 1000 = 296, and a 0 viewport
    // counts as 1, giving 1295.
    const Layout two = layoutFor(std::vector<int>{1, 1}, 4); // 1236 wide
    EXPECT_DOUBLE_EQ(two.maxScrollOffsetX(1600), 0) << "narrower than the viewport";
    EXPECT_DOUBLE_EQ(two.maxScrollOffsetX(1000), 296);
    EXPECT_DOUBLE_EQ(two.maxScrollOffsetX(0), 1295) << "a viewport counts as at least 1 pt";

    struct Case {
        double view, live, expected;
    };
    // A 10-point view falls back to the live width 900, and any result below 300 is raised to 300.
    for (const Case& c : {Case{1280, 900, 1280}, Case{10, 900, 900}, Case{0, 120, 300}, Case{200, 900, 300}}) {
        SCOPED_TRACE(c.view);
        EXPECT_DOUBLE_EQ(overlay::viewportWidth(c.view, c.live), c.expected);
    }
}

// One measure whose melody fills guitar2Notes on an eight-step grid, one pitch per step from
// firstStep, with chord pitches in guitarNotes.
MeasureBlock measureWith(std::vector<std::uint8_t> melody, std::int64_t divisor = 1, std::vector<std::uint8_t> chord = {},
                         std::int64_t firstStep = 0)
{
    MeasureBlockInit init;
    init.lengthDivisor = divisor;
    init.guitarNotes = std::move(chord);
    init.guitar2Subdivisions = 8;
    std::int64_t step = firstStep;
    for (std::uint8_t pitch : melody)
        init.guitar2Notes.emplace_back(Uuid::random(), step++, pitch, 1, 95);
    return MeasureBlock(std::move(init));
}

TEST(SnapshotLayout, FoldedPitchWindow)
{
    struct Case {
        const char* name;
        std::vector<MeasureBlock> measures;
        PitchWindow expected;
    };
    // The window spans at least 18 pitches whose rows share 234 points: 13 each, or 234 / 71 when
    // 39 … 109 must fit. Near 0 or 127 it shifts to stay inside.
    const Case cases[] = {
        {"60 to 64 fits", {measureWith({60, 62, 64})}, {71, 54, 13}},
        {"40 and 108 do not fit", {measureWith({40, 108})}, {109, 39, 234.0 / 71}},
        // Steps 4… of a half-length measure of 8 steps do not sound.
        {"only note in the silent half", {measureWith({60}, 2, {48, 52, 55}, 4)}, {59, 42, 13}},
        {"no notes, no chords", {measureWith({})}, {80, 63, 13}},
        {"window above 127", {measureWith({126, 127})}, {127, 110, 13}},
        {"window below 0", {measureWith({0, 2})}, {17, 0, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const MeasureBlock*> pointers;
        for (const auto& m : c.measures)
            pointers.push_back(&m);
        const PitchWindow window = foldedPitchWindow(pointers, 252, 72);
        EXPECT_EQ(window.top, c.expected.top);
        EXPECT_EQ(window.bottom, c.expected.bottom);
        EXPECT_NEAR(window.rowHeight, c.expected.rowHeight, 1e-9);
    }
}

TEST(PlaybackOverlayGeometry, ScrollHandBack)
{
    struct Case {
        const char* name;
        overlay::HandBackInput in;
        double offset;
        std::int64_t index;
    };
    // Ten whole measures behind a 1000-pt live viewport: live limit 1808.
    overlay::HandBackInput normal;
    normal.measureCount = 10;
    normal.liveViewportWidth = 1000;
    normal.scrollX = 904;
    normal.beat = 12;
    normal.location = {3, 0, 4};

    overlay::HandBackInput normalPast = normal;
    normalPast.scrollX = 5000;

    // Folded: measure 3 (index 2) of divisor 2 starts at beat 8, and beat 9
    // lies at 274 + 567 = 841 in the picture; at overlay scroll 441 the
    // playhead stands at screen x 400. In the live timeline beat 9 lies at
    // 228 + 504 + 63 = 795, so the live scroll becomes 395.
    overlay::HandBackInput folded = normal;
    folded.folded = true;
    folded.headerWidth = 274;
    folded.beat = 9;
    folded.location = {2, 1, 2};
    folded.scrollX = 441;

    overlay::HandBackInput foldedBeforeStart = folded;
    foldedBeforeStart.scrollX = 0;
    foldedBeforeStart.beat = 0;
    foldedBeforeStart.location = {0, 0, 4};

    overlay::HandBackInput follow = normal;
    follow.centerFollow = true;
    follow.centerFollowOffset = 988;
    follow.scrollX = 3;

    // Past the live limit the offset is cut to 1808 and targets the last measure. Centre follow
    // uses centerFollowOffset whatever scrollX is.
    const Case cases[] = {
        {"normal", normal, 904, 5},
        {"normal beyond the live range", normalPast, 1808, 9},
        {"folded keeps the screen x", folded, 395, 2},
        {"folded clamped at 0", foldedBeforeStart, 0, 0},
        {"centre follow", follow, 988, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto back = overlay::scrollHandBack(c.in);
        EXPECT_NEAR(back.offset, c.offset, 1e-9);
        EXPECT_EQ(back.targetIndex, c.index);
    }
}

TEST(PlaybackOverlayGeometry, InitialScroll)
{
    overlay::InitialScrollInput in;
    in.limit = 2000;
    in.viewportWidth = 1000;
    in.beat = 9;
    in.location = {2, 1, 2};
    in.liveScrollX = 395;
    in.currentScrollX = 77;
    EXPECT_DOUBLE_EQ(overlay::initialScroll(in), 395) << "normal: the live offset";
    in.folded = true;
    in.headerWidth = 274;
    // Beat 9 lies 795 − 395 = 400 right of the live scroll; in the picture it lies at 841, so 841
    // − 400 = 441.
    EXPECT_DOUBLE_EQ(overlay::initialScroll(in), 441) << "folded: the live screen x";
    in.alreadyRunning = true;
    EXPECT_DOUBLE_EQ(overlay::initialScroll(in), 77);
    in.centerFollow = true;
    // Centre follow puts beat 9 (841) mid-viewport and wins over alreadyRunning; a limit of 0 then
    // clamps the result.
    EXPECT_DOUBLE_EQ(overlay::initialScroll(in), 274 + 567 - 500);
    in.limit = 0;
    EXPECT_DOUBLE_EQ(overlay::initialScroll(in), 0);
}

TEST(PlaybackOverlayGeometry, PressesWheelAndLegend)
{
    using Kind = overlay::Press::Kind;
    struct Case {
        const char* name;
        double x, y, playhead, scroll;
        Kind kind;
        double beat;
    };
    // Presses near the playhead drag it (10 points off on the ruler, 16 in a lane). A ruler press
    // (y up to 28) seeks to (x + scroll − 228) / 63 beats, floored at 0: (100 + 254 − 228) / 63 =
    // 2.
    const Case cases[] = {
        {"near the playhead on the ruler drags", 510, 10, 500, 0, Kind::dragPlayhead, 0},
        {"near the playhead in a lane drags", 484, 300, 500, 0, Kind::dragPlayhead, 0},
        {"ruler click seeks", 228 + 126, 20, 900, 0, Kind::seek, 2},
        {"ruler click with scroll", 100, 28, 900, 254, Kind::seek, 2},
        {"ruler click left of beat 0", 40, 5, 900, 0, Kind::seek, 0},
        {"lane click does nothing", 300, 29, 900, 0, Kind::none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto press = overlay::decidePress(c.x, c.y, c.playhead, c.scroll, 228);
        EXPECT_EQ(press.kind, c.kind);
        EXPECT_DOUBLE_EQ(press.seekBeat, c.beat);
    }
    // 126 points right of the playhead is 2 beats, so beat 8 becomes 10.
    EXPECT_DOUBLE_EQ(overlay::dragBeat(8, 500, 626), 10);

    // With the flag true the delta is subtracted as points. With it false, each unit is 16 points
    // (100 + 2 × 16 = 132), clamped to 0 … limit.
    EXPECT_DOUBLE_EQ(overlay::wheelScroll(100, 30, true, 500), 70);
    EXPECT_DOUBLE_EQ(overlay::wheelScroll(100, -2, false, 500), 132);
    EXPECT_DOUBLE_EQ(overlay::wheelScroll(100, -50, false, 500), 500);
    EXPECT_DOUBLE_EQ(overlay::wheelScroll(100, 40, false, 0), 0) << "a picture narrower than the view stays";

    // Shown only with the flag on and the value past 228; equal to it is not enough.
    EXPECT_FALSE(overlay::isStickyLegendShown(true, 228));
    EXPECT_TRUE(overlay::isStickyLegendShown(true, 228.5));
    EXPECT_FALSE(overlay::isStickyLegendShown(false, 900));
}

} // namespace
} // namespace quillaro
