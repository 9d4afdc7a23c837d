/*
 * Tests drawBatchedPianoRollGrid by painting it into a recording device and checking the captured
 * draws: how many there are, and each one's fill flag, colour, line width and path geometry.
 * Helper functions build descending pitch lists and read vertical x positions and horizontal line
 * counts out of stroked paths. The cases cover empty input, batching per layer, line placement per
 * step, and highlighting of C rows and the active step.
 */
#include "ui/cells/PianoRollGrid.h"

#include "RecordingPaintDevice.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <QPainterPath>

#include <numeric>
#include <vector>

namespace quillaro {
namespace {

using test::RecordingDevice;
using test::RecordingEngine;

// The painter sits in an inner scope so it is destroyed, which ends painting, before the recorded
// draws are copied out.
std::vector<RecordingEngine::Draw> drawGrid(QSizeF size, std::vector<std::uint8_t> pitches, int subdivisions,
                                            int activeStep, double rowH = 13)
{
    RecordingDevice device;
    {
        QPainter painter(&device);
        drawBatchedPianoRollGrid(painter, size, pitches, subdivisions, rowH, activeStep);
    }
    return device.engine.draws;
}

// Counts down, so top goes first: descending(72, 60) gives 13 pitches, 72 down to 60. If top is
// below bottom the list is empty.
std::vector<std::uint8_t> descending(int top, int bottom)
{
    std::vector<std::uint8_t> p;
    for (int n = top; n >= bottom; --n)
        p.push_back(static_cast<std::uint8_t>(n));
    return p;
}

// The x of every vertical line segment of a stroked path.
std::vector<double> verticalLineXs(const QPainterPath& path)
{
    std::vector<double> xs;
    for (int i = 0; i + 1 < path.elementCount(); ++i) {
        const auto a = path.elementAt(i), b = path.elementAt(i + 1);
        // A segment counts as vertical when a LineTo shares its x with the element before it; the
        // recorded x is taken from that start point.
        if (b.isLineTo() && a.x == b.x)
            xs.push_back(a.x);
    }
    return xs;
}

int horizontalLineCount(const QPainterPath& path, double* lastY = nullptr)
{
    int n = 0;
    for (int i = 0; i + 1 < path.elementCount(); ++i) {
        const auto a = path.elementAt(i), b = path.elementAt(i + 1);
        // When lastY is given, it ends up holding the y of the last horizontal segment in the
        // path's element order.
        if (b.isLineTo() && a.y == b.y) {
            ++n;
            if (lastY)
                *lastY = a.y;
        }
    }
    return n;
}

TEST(PianoRollGridTest, NothingIsDrawnWithoutRowsOrArea)
{
    EXPECT_TRUE(drawGrid({176, 897}, {}, 8, -1).empty());
    EXPECT_TRUE(drawGrid({0, 897}, descending(108, 40), 8, -1).empty());
    EXPECT_TRUE(drawGrid({176, 0}, descending(108, 40), 8, -1).empty());
}

TEST(PianoRollGridTest, EveryLayerIsOneBatchedDrawWhateverTheSize)
{
    for (int steps : {2, 8, 16, 32}) {
        // Active step 3 adds a highlight fill, so each step count checks the same bound: at most
        // six fills and exactly two strokes.
        const auto draws = drawGrid({176, 897}, descending(108, 40), steps, 3);
        const auto fills = std::count_if(draws.begin(), draws.end(), [](auto& d) { return d.fill; });
        EXPECT_LE(fills, 6) << steps;
        EXPECT_EQ(draws.size() - fills, 2u) << steps;
        // The first draw is the background fill, white(0.015).
        EXPECT_EQ(draws.front().color, colors::white(0.015)) << steps;
    }
}

TEST(PianoRollGridTest, StepLinesAndGroupLinesFallOnTheirSteps)
{
    struct Case {
        const char* name;
        int subdivisions;
        std::vector<double> thin;   // thin vertical lines, in steps
        std::vector<double> groups; // group lines, in steps (last: the right edge)
    };
    const std::vector<Case> cases{
        {"16 steps", 16, {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15}, {0, 4, 8, 12, 16}},
        {"6 steps", 6, {1, 2, 3, 5}, {0, 4, 6}},
        {"one step", 1, {}, {0, 1}},
        {"zero treated as one", 0, {}, {0, 1}},
    };
    for (const Case& c : cases) {
        const double width = 160;
        // Width of one step. std::max turns 0 subdivisions into 1, so that case puts group lines
        // at 0 and 160.
        const double w = width / std::max(c.subdivisions, 1);
        const auto draws = drawGrid({width, 600}, descending(72, 60), c.subdivisions, -1);
        ASSERT_GE(draws.size(), 2u) << c.name;
        // The last two draws are the thin step lines followed by the group lines.
        const auto& thin = draws[draws.size() - 2];
        const auto& groups = draws.back();
        EXPECT_FALSE(thin.fill);
        EXPECT_EQ(thin.color, colors::white(0.16)) << c.name;
        EXPECT_EQ(thin.lineWidth, 0.5) << c.name;
        EXPECT_EQ(groups.color, colors::white(0.32)) << c.name;
        std::vector<double> thinX, groupX;
        for (double s : c.thin)
            thinX.push_back(s * w);
        for (double s : c.groups)
            groupX.push_back(s * w);
        EXPECT_EQ(verticalLineXs(thin.path), thinX) << c.name;
        EXPECT_EQ(verticalLineXs(groups.path), groupX) << c.name;
        double lastY = -1;
        // 13 rows give 14 horizontal lines. The last one sits at 13 * 13 = 169, not at the
        // 600-point height.
        EXPECT_EQ(horizontalLineCount(thin.path, &lastY), 14) << c.name; // 13 rows
        EXPECT_EQ(lastY, 13 * 13) << c.name; // stops at the last row, not the full height
    }
}

TEST(PianoRollGridTest, CRowsAndTheActiveStepAreHighlighted)
{
    const auto has = [](const std::vector<RecordingEngine::Draw>& draws, const QColor& color) {
        return std::any_of(draws.begin(), draws.end(), [&](auto& d) { return d.fill && d.color == color; });
    };
    // 72 … 60: two C rows (72 at row 0 and 60 at row 12).
    const auto withC = drawGrid({176, 600}, descending(72, 60), 16, 5);
    ASSERT_TRUE(has(withC, colors::cyan(0.03)));
    ASSERT_TRUE(has(withC, colors::cyan(0.05)));
    const auto cRows = std::find_if(withC.begin(), withC.end(), [](auto& d) { return d.color == colors::cyan(0.03); });
    // A single batched fill covers both C rows, so its bounds run from row 0 to the bottom of row
    // 12, which is 169.
    EXPECT_EQ(cRows->path.boundingRect(), QRectF(0, 0, 176, 13 * 13));
    EXPECT_TRUE(has(withC, colors::blue(0.26)));

    const auto noC = drawGrid({176, 600}, descending(71, 61), 16, -1);
    EXPECT_FALSE(has(noC, colors::cyan(0.03)));
    EXPECT_FALSE(has(noC, colors::blue(0.26)));
    // With 16 subdivisions the steps run from 0 to 15, so active step 16 falls outside and draws
    // no highlight.
    EXPECT_FALSE(has(drawGrid({176, 600}, descending(71, 61), 16, 16), colors::blue(0.26)));
}

} // namespace
} // namespace quillaro
