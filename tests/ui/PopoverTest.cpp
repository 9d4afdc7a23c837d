/*
 * Checks where a popover is placed relative to its anchor, and how a real popover window opens,
 * closes and stays open. placePopover is tested as a pure function of anchor, size and screen
 * rects. The PopoverWindow fixture then shows a window holding an anchor button and a second
 * button, and gives the popover a label of fixed minimum size. It drives the popover through
 * showFor, Escape and clicks routed through the window system, counting the closed signal.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "support/CaseName.h"
#include "ui/Popover.h"

namespace quillaro {
namespace {

struct PlacementCase {
    const char* name;
    QRect anchor;
    QSize size;
    QRect screen;
    PopoverPlacement expected;
};

class PopoverPlacing : public testing::TestWithParam<PlacementCase> {};

// Each expected value holds the popover's rect, the arrow's x inside it, and whether it opens
// below. The anchor spanning x 400..500 centres a 300-wide popover at x 300 with the arrow at 150.
// A 200-high popover under an anchor ending at 730 would pass 800, so it moves above to y 500.
TEST_P(PopoverPlacing, BelowTheAnchorCentredAndOnScreen)
{
    const PlacementCase& c = GetParam();
    EXPECT_EQ(placePopover(c.anchor, c.size, c.screen), c.expected);
}

// Screen 1000 × 800; the arrow keeps 19 px (corner + half arrow) from the edges.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopoverPlacing,
    testing::Values(
        PlacementCase{"CentredBelow", {400, 100, 100, 30}, {300, 200}, {0, 0, 1000, 800}, {{300, 130, 300, 200}, 150, true}},
        PlacementCase{"PushedInFromTheLeftEdge", {0, 100, 20, 30}, {300, 200}, {0, 0, 1000, 800}, {{0, 130, 300, 200}, 19, true}},
        PlacementCase{"PushedInFromTheRightEdge", {960, 100, 40, 30}, {300, 200}, {0, 0, 1000, 800}, {{700, 130, 300, 200}, 280, true}},
        PlacementCase{"FlippedAboveNearTheBottom", {400, 700, 100, 30}, {300, 200}, {0, 0, 1000, 800}, {{300, 500, 300, 200}, 150, false}},
        PlacementCase{"FitsNeitherWayStaysBelowOnScreen", {400, 100, 100, 30}, {300, 790}, {0, 0, 1000, 800}, {{300, 10, 300, 790}, 150, true}},
        PlacementCase{"ScreenWithOffset", {1400, 100, 100, 30}, {300, 200}, {1000, 0, 500, 800}, {{1200, 130, 300, 200}, 250, true}},
        PlacementCase{"NoScreenKnown", {400, 100, 100, 30}, {300, 200}, {}, {{300, 130, 300, 200}, 150, true}}),
    test::CaseName());

class PopoverWindow : public testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        anchor = new QPushButton("C", &window);
        anchor->setGeometry(100, 40, 60, 24);
        other = new QPushButton("other", &window);
        other->setGeometry(250, 200, 80, 24);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        auto* content = new QLabel("「C」の押さえ方候補");
        content->setMinimumSize(250, 120);
        popover.setContent(content);
    }

    void open()
    {
        popover.showFor(anchor);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    }

    QWidget window;
    QPushButton* anchor = nullptr;
    QPushButton* other = nullptr;
    Popover popover;
};

TEST_F(PopoverWindow, OpensBelowItsAnchorWithTheContent)
{
    open();
    EXPECT_TRUE(popover.isVisible());
    EXPECT_TRUE(popover.windowFlags() & Qt::Popup);
    EXPECT_TRUE(popover.opensBelow());
    const QRect anchorGlobal(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // QRect::bottom() is top + height - 1, so this expects the popover to start on the first row
    // under the anchor.
    EXPECT_EQ(popover.geometry().top(), anchorGlobal.bottom() + 1);
    EXPECT_NEAR(popover.geometry().center().x(), anchorGlobal.center().x(), 1);
    EXPECT_GE(popover.width(), 250);
    EXPECT_GE(popover.height(), 120 + Popover::arrowHeight);
    EXPECT_GE(popover.content()->geometry().top(), Popover::arrowHeight) << "the arrow sits above the content";
}

TEST_F(PopoverWindow, EscapeClosesItOnceAndItOpensAgain)
{
    // The spy sees one closed emission per close, whether by Escape or by close(), and keeps
    // counting across a reopening.
    QSignalSpy closed(&popover, &Popover::closed);
    open();
    QTest::keyClick(&popover, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(closed.count(), 1);

    open();
    EXPECT_TRUE(popover.isVisible());
    popover.close();
    EXPECT_EQ(closed.count(), 2);
}

TEST_F(PopoverWindow, ClickOutsideClosesIt)
{
    QSignalSpy closed(&popover, &Popover::closed);
    open();
    // Through the window system, as a real click arrives.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, other->geometry().center());
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(PopoverWindow, ClickInsideKeepsItOpen)
{
    open();
    // The click lands at the content's centre, inside the popover, so it must not be treated as a
    // click outside.
    QTest::mouseClick(popover.windowHandle(), Qt::LeftButton, {}, popover.content()->geometry().center());
    EXPECT_TRUE(popover.isVisible());
}

} // namespace
} // namespace quillaro
