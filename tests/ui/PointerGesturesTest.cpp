/*
 * Table-driven checks of the pointer-gesture helpers: when a press becomes a drag, the rectangle a
 * marquee drag spans inside its bounds, which grid cell a point falls in, how a drag distance
 * rounds to whole units, and which button and modifier pairs count as a context click. Each
 * parameterised suite feeds one case struct to its helper, and test::CaseName names each instance
 * after the case's name field.
 */
#include <gtest/gtest.h>
#include <limits>

#include "support/CaseName.h"
#include "ui/PointerGestures.h"

namespace quillaro {
namespace {

struct DragCase {
    const char* name;
    QPointF pressed, current;
    double minimumDistance;
    bool drag;
};

class TapOrDrag : public testing::TestWithParam<DragCase> {};

// Movement equal to the minimum distance already counts as a drag: (0,0) to (3,4) is exactly 5
// away, so a threshold of 5 gives a drag, while a move of 4.9 does not.
TEST_P(TapOrDrag, DragStartsAtTheMinimumDistance)
{
    const DragCase& c = GetParam();
    EXPECT_EQ(isDragDistance(c.pressed, c.current, c.minimumDistance), c.drag);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TapOrDrag,
    testing::Values(DragCase{"NoMovementIsTap", {10, 10}, {10, 10}, 5, false},
                    DragCase{"JustShortIsTap", {0, 0}, {4.9, 0}, 5, false},
                    DragCase{"ExactlyTheDistanceIsDrag", {0, 0}, {3, 4}, 5, true},
                    DragCase{"DiagonalLengthCounts", {0, 0}, {3, 3}, 4, true},
                    DragCase{"BackwardsCounts", {20, 20}, {10, 20}, 10, true},
                    DragCase{"OnePointThreshold", {0, 0}, {0, 1}, 1, true},
                    DragCase{"ZeroThresholdIsAlwaysDrag", {0, 0}, {0, 0}, 0, true}),
    test::CaseName());

struct MarqueeCase {
    const char* name;
    QPointF start, current;
    QRectF bounds;
    QRectF expected;
};

class Marquee : public testing::TestWithParam<MarqueeCase> {};

// The rect runs from the smaller to the larger coordinate of the two points, clamped into bounds,
// and is never thinner than one point. For example, start (150,50) and current (400,300) in 200 ×
// 100 bounds clamp to (200,100), giving 150,50,50,50.
TEST_P(Marquee, SpansTheDragWithinTheBounds)
{
    const MarqueeCase& c = GetParam();
    EXPECT_EQ(marqueeRect(c.start, c.current, c.bounds), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Marquee,
    testing::Values(
        MarqueeCase{"Forward", {10, 20}, {50, 60}, {0, 0, 200, 100}, {10, 20, 40, 40}},
        MarqueeCase{"MirroredDragGivesSameRect", {50, 60}, {10, 20}, {0, 0, 200, 100}, {10, 20, 40, 40}},
        MarqueeCase{"ClampedToFarEdges", {150, 50}, {400, 300}, {0, 0, 200, 100}, {150, 50, 50, 50}},
        MarqueeCase{"ClampedToNearEdges", {50, 50}, {-30, -10}, {0, 0, 200, 100}, {0, 0, 50, 50}},
        MarqueeCase{"FlatDragIsOnePointHigh", {10, 40}, {90, 40}, {0, 0, 200, 100}, {10, 40, 80, 1}},
        MarqueeCase{"NoMovementIsOneByOne", {10, 40}, {10, 40}, {0, 0, 200, 100}, {10, 40, 1, 1}},
        MarqueeCase{"LeftLimitOfTheOpenMuteColumn", {100, 10}, {5, 30}, {32, 0, 220, 130}, {32, 10, 68, 20}}),
    test::CaseName());

struct CellCase {
    const char* name;
    QPointF point;
    double stepWidth, rowHeight;
    int steps, rows;
    GridCell expected;
};

class GridHit : public testing::TestWithParam<CellCase> {};

// Expected cells are written row first, then step. x 154 over 22-point steps floors to step 7, and
// y 13 over 13-point rows is row 1. Indices past the grid clamp to the last row and step, and a
// NaN coordinate gives index 0 on its axis.
TEST_P(GridHit, FloorsAndClamps)
{
    const CellCase& c = GetParam();
    EXPECT_EQ(gridCellAt(c.point, c.stepWidth, c.rowHeight, c.steps, c.rows), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridHit,
    testing::Values(CellCase{"TopLeft", {0, 0}, 22, 13, 8, 10, {0, 0}},
                    CellCase{"StepBoundaryBelongsToNextStep", {154, 0}, 22, 13, 8, 10, {0, 7}},
                    CellCase{"JustBeforeBoundary", {153.9, 12.9}, 22, 13, 8, 10, {0, 6}},
                    CellCase{"RowBoundary", {0, 13}, 22, 13, 8, 10, {1, 0}},
                    CellCase{"PastTheEndClamped", {1000, 1000}, 22, 13, 8, 10, {9, 7}},
                    CellCase{"NegativeClamped", {-5, -5}, 22, 13, 8, 10, {0, 0}},
                    CellCase{"ZeroCellSizeGivesFirstCell", {50, 50}, 0, 0, 8, 10, {0, 0}},
                    CellCase{"EmptyGridGivesFirstCell", {50, 50}, 22, 13, 0, 0, {0, 0}},
                    CellCase{"NaNPointGivesFirstCell", {std::numeric_limits<double>::quiet_NaN(), 20}, 22, 13, 8,
                             10, {1, 0}}),
    test::CaseName());

// Halves round away from zero on both sides: 11/22 gives 1, -11/22 gives -1 and 33/22 gives 2. A
// unit of zero or below and a NaN distance give 0, and a quotient beyond int's range saturates at
// its maximum.
TEST(DragUnits, RoundHalfAwayFromZero)
{
    const struct {
        double distance, unit;
        int expected;
    } cases[] = {{0, 22, 0},   {10.9, 22, 0},  {11, 22, 1},  {-11, 22, -1}, {-10.9, 22, 0},
                 {33, 22, 2},  {-33, 22, -2},  {44, 22, 2},  {5, 0, 0},     {5, -2, 0},
                 {1e300, 1e-300, std::numeric_limits<int>::max()},
                 {std::numeric_limits<double>::quiet_NaN(), 22, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(roundedUnits(c.distance, c.unit), c.expected) << c.distance << " / " << c.unit;
}

// A right click counts whatever the modifiers; a left click counts only with Control held, and
// Control does not turn a middle click into one.
TEST(ContextClick, RightButtonOrControlClick)
{
    EXPECT_TRUE(isContextClick(Qt::RightButton, Qt::NoModifier));
    EXPECT_TRUE(isContextClick(Qt::RightButton, Qt::ShiftModifier));
    EXPECT_TRUE(isContextClick(Qt::LeftButton, Qt::ControlModifier));
    EXPECT_TRUE(isContextClick(Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(isContextClick(Qt::LeftButton, Qt::NoModifier));
    EXPECT_FALSE(isContextClick(Qt::LeftButton, Qt::ShiftModifier));
    EXPECT_FALSE(isContextClick(Qt::MiddleButton, Qt::ControlModifier));
}

} // namespace
} // namespace quillaro
