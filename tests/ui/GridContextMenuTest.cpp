/*
 * Checks that the shared context-menu opener answers only right clicks and Control-left clicks. On
 * those presses it asks the builder for entries, passing the press point and the widget's size.
 * When entries come back it shows a menu and hands it out through the last argument. For other
 * presses it returns false without calling the builder. An empty entry list or an empty builder
 * still counts as handled but shows no menu.
 */
#include "ui/GridContextMenu.h"

#include <QMenu>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace quillaro {
namespace {

// The press carries the same point as its local and global position, and the pressed button is
// also the only held button.
QMouseEvent press(Qt::MouseButton button, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QMouseEvent(QEvent::MouseButtonPress, at, at, button, button, modifiers);
}

TEST(GridContextMenu, RightClickAndControlClickBuildTheSameMenu)
{
    QWidget grid;
    grid.resize(176, 120);
    std::vector<std::pair<QPointF, QSizeF>> asked;
    const PointMenuBuilder builder = [&](QPointF point, QSizeF size) {
        asked.emplace_back(point, size);
        // The grid's cell under the point: 44 pt steps, 20 pt rows.
        const int step = static_cast<int>(point.x() / 44);
        const int row = static_cast<int>(point.y() / 20);
        return MenuItems{MenuItem::makeAction(QStringLiteral("row %1 step %2").arg(row).arg(step), [] {})};
    };

    QMenu* right = nullptr;
    QMenu* control = nullptr;
    EXPECT_TRUE(openGridContextMenu(grid, press(Qt::RightButton, {3, 4}), builder, &right));
    EXPECT_TRUE(openGridContextMenu(grid, press(Qt::LeftButton, {3, 4}, Qt::ControlModifier), builder, &control));
    ASSERT_NE(right, nullptr);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(right->actions().front()->text().toStdString(), "row 0 step 0") << "origin at the top-left";
    EXPECT_EQ(control->actions().front()->text(), right->actions().front()->text());
    ASSERT_EQ(asked.size(), 2u);
    // The builder receives the widget's full size, 176 × 120.
    EXPECT_EQ(asked[0].second, QSizeF(176, 120));
    right->close();
    control->close();

    QMenu* bottom = nullptr;
    // Point (170, 115) falls in step 3 (132–176) and row 5 (100–120).
    openGridContextMenu(grid, press(Qt::RightButton, {170, 115}), builder, &bottom);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->actions().front()->text().toStdString(), "row 5 step 3");
    bottom->close();
}

TEST(GridContextMenu, OtherPressesAndEmptyMenusOpenNothing)
{
    QWidget grid;
    grid.resize(100, 100);
    int built = 0;
    const PointMenuBuilder empty = [&](QPointF, QSizeF) {
        ++built;
        return MenuItems{};
    };
    QMenu* menu = nullptr;
    EXPECT_FALSE(openGridContextMenu(grid, press(Qt::LeftButton, {10, 10}), empty, &menu));
    EXPECT_FALSE(openGridContextMenu(grid, press(Qt::MiddleButton, {10, 10}), empty, &menu));
    EXPECT_EQ(built, 0) << "plain clicks stay with the grid";
    EXPECT_TRUE(openGridContextMenu(grid, press(Qt::RightButton, {10, 10}), empty, &menu));
    EXPECT_EQ(built, 1);
    EXPECT_EQ(menu, nullptr) << "no entries, no menu";
    EXPECT_TRUE(openGridContextMenu(grid, press(Qt::RightButton, {10, 10}), PointMenuBuilder{}, &menu));
    EXPECT_EQ(menu, nullptr);
}

} // namespace
} // namespace quillaro
