/*
 * Checks the horizontal timeline scroll bar at two levels. The pure geometry, track-click, label
 * and wheel functions are checked against tables of worked numbers. The
 * TimelineHorizontalScrollBar widget is driven with synthetic clicks and with mouse and wheel
 * events. The widget tests share the process-wide TimelineScrollController, so the fixture resets
 * its offset and target index before and after each test. The tests then read every result back
 * from that controller. Chevron clicks, thumb drags, track clicks and wheel events all end as
 * writes of scrollOffsetX and scrollTargetIndex on that controller.
 */
#include "model/PlaybackControllers.h"
#include "model/TimelineModel.h"
#include "support/CaseName.h"
#include "ui/TimelineHorizontalScrollBar.h"
#include "WidgetSnapshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace quillaro {
namespace {

// One row of the geometry table: four inputs (measure count, viewport width, scroll offset, track
// width), then every field scrollBarGeometry is expected to return. currentSlot is 1-based, so
// slot 1 is the first measure.
struct GeometryCase {
    std::string name;
    int measures;
    double viewport;
    double offset;
    double track;
    // expected
    std::int64_t slots;
    double maxScroll;
    double thumbWidth;
    double thumbX;
    std::int64_t currentSlot;
    bool canMoveLeft;
    bool canMoveRight;
};

class ScrollBarGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(ScrollBarGeometryTest, Table)
{
    const GeometryCase& c = GetParam();
    // Counts and flags are compared exactly. maxScroll uses a tight tolerance, and the thumb
    // values a looser one, because they come from divisions such as 800.0 / 1296 * 600.
    const ScrollBarGeometry g = scrollBarGeometry(c.measures, c.viewport, c.offset, c.track);
    EXPECT_EQ(g.slots, c.slots);
    EXPECT_NEAR(g.maxScroll, c.maxScroll, 1e-9);
    EXPECT_NEAR(g.thumbWidth, c.thumbWidth, 1e-6);
    EXPECT_NEAR(g.thumbX, c.thumbX, 1e-6);
    EXPECT_EQ(g.currentSlot, c.currentSlot);
    EXPECT_EQ(g.canMoveLeft, c.canMoveLeft);
    EXPECT_EQ(g.canMoveRight, c.canMoveRight);
    // travel is not in the table. It is only checked to be at least 1 in every row, including
    // ViewportWider, where the thumb is as wide as the track.
    EXPECT_GE(g.travel, 1);
}

// Content = max(n, 4) × 252 + 288.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollBarGeometryTest,
    ::testing::Values(
        // An empty song counts four slots: content 1296, maxScroll 496.
        GeometryCase{"EmptySong", 0, 800, 0, 600, 4, 496, 800.0 / 1296 * 600, 0, 1, false, true},
        GeometryCase{"ThreeMeasures", 3, 800, 0, 600, 4, 496, 800.0 / 1296 * 600, 0, 1, false, true},
        // Viewport wider than the content: the thumb fills the track.
        GeometryCase{"ViewportWider", 2, 2000, 0, 600, 4, 0, 600, 0, 1, false, false},
        // Ten measures: content 2808, maxScroll 2008; half way is slot round(4.5) + 1.
        GeometryCase{"Middle", 10, 800, 1004, 600, 10, 2008, 800.0 / 2808 * 600,
                     (600 - 800.0 / 2808 * 600) / 2, 6, true, true},
        GeometryCase{"RightEnd", 10, 800, 2008, 600, 10, 2008, 800.0 / 2808 * 600, 600 - 800.0 / 2808 * 600, 10,
                     true, false},
        // Never narrower than 50.
        GeometryCase{"LongSong", 1000, 800, 0, 600, 1000, 1000 * 252 + 288 - 800, 50, 0, 1, false, true},
        // An offset past the end still draws the thumb at the end.
        GeometryCase{"PastTheEnd", 10, 800, 5000, 600, 10, 2008, 800.0 / 2808 * 600, 600 - 800.0 / 2808 * 600, 10,
                     true, false},
        // No viewport width yet counts as 1.
        GeometryCase{"ZeroViewport", 4, 0, 0, 600, 4, 1295, 50, 0, 1, false, true}),
    test::CaseName());

// A click maps linearly onto the scroll range: x / trackWidth of maxScroll, with the target index
// rounded from the same fraction of the last index. With ten measures, x = 300 of 600 gives 0.5 ×
// 2008 = 1004 and round(0.5 × 9) = 5. That is the zero-based form of the Middle row's currentSlot
// 6.
TEST(ScrollBarTrackClickTest, PositionMapsToTheScrollFraction)
{
    const ScrollBarGeometry ten = scrollBarGeometry(10, 800, 0, 600);
    EXPECT_EQ(trackClickTarget(ten, 0, 600), (ScrollTarget{0, 0}));
    EXPECT_EQ(trackClickTarget(ten, 300, 600), (ScrollTarget{1004, 5}));
    EXPECT_EQ(trackClickTarget(ten, 600, 600), (ScrollTarget{2008, 9}));
    // Positions past either end clamp to the first or last target instead of extrapolating.
    EXPECT_EQ(trackClickTarget(ten, 900, 600), (ScrollTarget{2008, 9}));
    EXPECT_EQ(trackClickTarget(ten, -5, 600), (ScrollTarget{0, 0}));
    const ScrollBarGeometry wide = scrollBarGeometry(2, 2000, 0, 600);
    // When the viewport is wider than the content, maxScroll is 0, so any click lands on offset 0
    // and index 0.
    EXPECT_EQ(trackClickTarget(wide, 450, 600), (ScrollTarget{0, 0}));
}

TEST(ScrollBarLabelTest, CurrentSlotOfSlots)
{
    // The label shows the 1-based current slot over the slot count. An empty song and a
    // two-measure song both report four slots, because the content never counts fewer than four
    // measures.
    EXPECT_EQ(scrollPositionLabel(scrollBarGeometry(0, 800, 0, 600)), "小節 1 / 4");
    EXPECT_EQ(scrollPositionLabel(scrollBarGeometry(10, 800, 2008, 600)), "小節 10 / 10");
    EXPECT_EQ(scrollPositionLabel(scrollBarGeometry(2, 2000, 0, 600)), "小節 1 / 4");
}

TEST(ScrollBarWheelTest, AnyDirectionScrollsHorizontally)
{
    // One notch of angle delta (120 units) becomes 24 with the sign flipped, on either axis:
    // 0,-120 gives +24 and 120,0 gives -24.
    EXPECT_DOUBLE_EQ(horizontalWheelScroll({}, QPoint(0, -120)), 24);  // one notch down
    EXPECT_DOUBLE_EQ(horizontalWheelScroll({}, QPoint(120, 0)), -24);
    // The angle delta alone would give -24 here. The result instead follows the non-zero pixel
    // delta: 10 scaled by 1.25 and inverted is -12.5.
    EXPECT_DOUBLE_EQ(horizontalWheelScroll(QPointF(0, 10), QPoint(0, 120)), -12.5); // precise
    // With both pixel axes set, only the one of larger magnitude counts: 30 × 1.25 = 37.5,
    // inverted.
    EXPECT_DOUBLE_EQ(horizontalWheelScroll(QPointF(30, 10), QPoint()), -37.5); // the larger axis
    // A pixel delta this small yields exactly zero rather than a tiny scroll.
    EXPECT_DOUBLE_EQ(horizontalWheelScroll(QPointF(0, 0.005), QPoint()), 0);
    EXPECT_DOUBLE_EQ(horizontalWheelScroll({}, QPoint()), 0);
}

// Builds a real bar over a ten-measure TimelineModel, with the shared controller set to an
// 800-point viewport. The bar is shown at 1000 × 22, so its track has a laid-out width before any
// event is sent.
class ScrollBarWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        timeline = std::make_unique<TimelineModel>();
        // The controller is a process-wide singleton. Zeroing the offset and target index here
        // undoes whatever an earlier test left behind.
        scroll().updateScroll(0, 0);
        scroll().updateViewportWidth(800, 10);
        // Appends empty measures until there are ten, so the bar's geometry matches the
        // ten-measure rows of the table: maxScroll 2008 and ten slots.
        while (timeline->blocks.get().size() < 10)
            timeline->insertEmptyMeasure(std::int64_t(timeline->blocks.get().size()), "C");
        bar = std::make_unique<TimelineHorizontalScrollBar>(*timeline, scroll());
        bar->resize(1000, 22);
        bar->show();
        // Lets the show and resize take effect, so the track reports its real width.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The bar was built with a reference to the model, so it is destroyed first. The shared
        // controller is reset last because it outlives both.
        bar.reset();
        timeline.reset();
        scroll().updateScroll(0, 0);
    }
    static TimelineScrollController& scroll() { return TimelineScrollController::shared(); }
    // Sends the event straight to the bar's track widget at height 6. The changing button is
    // always the left one; buttons is the state after the event, which is NoButton on release.
    void mouse(QEvent::Type type, double x, Qt::MouseButtons buttons)
    {
        QWidget* track = bar->track();
        const QPointF at(x, 6);
        QMouseEvent event(type, at, track->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(track, &event);
    }

    std::unique_ptr<TimelineModel> timeline;
    std::unique_ptr<TimelineHorizontalScrollBar> bar;
};

TEST_F(ScrollBarWidgetTest, ChevronsStepFromTheTargetMeasure)
{
    EXPECT_FALSE(bar->leftButton()->isEnabled());
    EXPECT_TRUE(bar->rightButton()->isEnabled());
    EXPECT_EQ(bar->labelText(), "小節 1 / 10");
    // A right chevron click from target 0 moves to target 1 and sets the offset to that column's
    // start, 1 × 252.
    bar->rightButton()->click();
    EXPECT_EQ(scroll().scrollTargetIndex, 1);
    EXPECT_DOUBLE_EQ(scroll().scrollOffsetX, 252);
    EXPECT_TRUE(bar->leftButton()->isEnabled());
    // An offset between measures: the step goes from the measure it stands for.
    scroll().updateScroll(1100, 5);
    // Offset 1100 lies inside column 4 (1008 to 1260), but the chevron steps from the target index
    // 5. Left therefore gives index 4 and offset 4 × 252.
    bar->leftButton()->click();
    EXPECT_EQ(scroll().scrollTargetIndex, 4);
    EXPECT_DOUBLE_EQ(scroll().scrollOffsetX, 4 * 252);
    // At maxScroll with the last target, the right chevron is disabled and the label shows the
    // last of ten slots.
    scroll().updateScroll(2008, 9);
    EXPECT_FALSE(bar->rightButton()->isEnabled());
    EXPECT_EQ(bar->labelText(), "小節 10 / 10");
}

TEST_F(ScrollBarWidgetTest, ThumbDragClampsAndClickJumps)
{
    // The geometry is captured once before dragging. Every expected offset below is derived from
    // its thumbWidth, travel and maxScroll.
    const ScrollBarGeometry g = bar->geometryNow();
    const double w = bar->track()->width();
    ASSERT_GT(w, 100);
    // Pressing at the thumb's middle starts a drag. Moving by half the travel then brings the
    // offset to half of maxScroll, because thumb travel maps linearly onto the scroll range.
    mouse(QEvent::MouseButtonPress, g.thumbWidth / 2, Qt::LeftButton);
    EXPECT_TRUE(scroll().isDraggingThumb);
    mouse(QEvent::MouseMove, g.thumbWidth / 2 + g.travel / 2, Qt::LeftButton);
    EXPECT_NEAR(scroll().scrollOffsetX, g.maxScroll / 2, 0.01);
    // A move five track widths to the right would overshoot, so the offset clamps to maxScroll and
    // the target to the last index, 9.
    mouse(QEvent::MouseMove, g.thumbWidth / 2 + 5 * w, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(scroll().scrollOffsetX, g.maxScroll);
    EXPECT_EQ(scroll().scrollTargetIndex, 9);
    mouse(QEvent::MouseButtonRelease, g.thumbWidth / 2 + 5 * w, Qt::NoButton);
    EXPECT_FALSE(scroll().isDraggingThumb);

    // The thumb now sits at the right end; a click at the track's start jumps there.
    mouse(QEvent::MouseButtonPress, 1, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 1, Qt::NoButton);
    // With the thumb at the right end, x = 1 is outside it, so the press and release count as a
    // track click. The offset becomes 1 / w of maxScroll, and round(9 / w) is 0 because w is over
    // 100.
    EXPECT_NEAR(scroll().scrollOffsetX, g.maxScroll / w, 1e-6);
    EXPECT_EQ(scroll().scrollTargetIndex, 0);
}

TEST_F(ScrollBarWidgetTest, WheelOverTheBarScrollsTheTimeline)
{
    QWheelEvent wheel(QPointF(500, 10), bar->mapToGlobal(QPointF(500, 10)), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar.get(), &wheel);
    // A wheel angle of -240 is two notches down, 2 × 24 = 48. It lands on the shared offset even
    // though it was sent to the bar, not its track.
    EXPECT_DOUBLE_EQ(scroll().scrollOffsetX, 48);
    // Saves a PNG of the bar; the assertion only requires a non-empty result back.
    ASSERT_FALSE(test::saveWidgetPng(*bar, "TimelineHorizontalScrollBar").isEmpty());
}

} // namespace
} // namespace quillaro
