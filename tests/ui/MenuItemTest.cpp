#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QPointer>
#include <gtest/gtest.h>

#include "WidgetSnapshot.h"
#include "ui/MenuItem.h"
#include "ui/Palette.h"

#include <QFontMetrics>
#include <QScreen>

namespace quillaro {
namespace {

// Submenus opened from a menu of the kit.
QMenu* submenuOf(const QAction* action)
{
    // Returns null for a null action instead of dereferencing it; otherwise the action's own
    // submenu, which is null when the action opens none.
    return action ? action->menu() : nullptr;
}

TEST(MenuFromItems, BuildsEntriesInOrderWithTheirStates)
{
    int chosen = 0;
    const MenuItems items{
        MenuItem::makeSection("パターンを選択（クリックで適用）"),
        MenuItem::makeAction("8ビート", [&] { chosen = 1; }).withChecked(true),
        MenuItem::makeAction("シンプル4つ打ち", [&] { chosen = 2; }).withChecked(false),
        MenuItem::makeAction("既定", [&] { chosen = 3; }).withSymbol("star.fill"),
        MenuItem::makeSeparator(),
        MenuItem::makeInfo("パンデイロ: 3小節"),
        MenuItem::makeAction("オーディオ書き出し (MP3 256kbps)... (Ctrl+E)", [&] { chosen = 4; })
            .withEnabled(false)
            .withShortcut(QKeySequence("Ctrl+E")),
        MenuItem::makeSubmenu("✂️ この小節を分割する",
                              {MenuItem::makeAction("1/2", [&] { chosen = 5; }),
                               MenuItem::makeAction("1/3", [&] { chosen = 6; })}),
    };
    QMenu menu;
    fillMenu(menu, items);

    const QList<QAction*> actions = menu.actions();
    // One action per item: 0 section, 1 and 2 checkable entries, 3 starred entry, 4 separator, 5
    // info line, 6 export entry, 7 submenu opener.
    ASSERT_EQ(actions.size(), 8);
    EXPECT_TRUE(actions[0]->isSeparator());
    // A section becomes a separator action, but unlike the plain separator at index 4 it keeps its
    // title as text.
    EXPECT_EQ(actions[0]->text(), "パターンを選択（クリックで適用）") << "a section keeps its title";
    EXPECT_TRUE(actions[1]->isCheckable());
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_TRUE(actions[2]->isCheckable());
    EXPECT_FALSE(actions[2]->isChecked());
    // withSymbol adds an icon and does not make the entry checkable; the checked entry at index 1
    // has no symbol and so no icon.
    EXPECT_FALSE(actions[3]->isCheckable());
    EXPECT_FALSE(actions[3]->icon().isNull());
    EXPECT_TRUE(actions[1]->icon().isNull());
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_TRUE(actions[4]->text().isEmpty());
    // An info line is shown as a disabled entry.
    EXPECT_FALSE(actions[5]->isEnabled());
    EXPECT_FALSE(actions[6]->isEnabled());
    EXPECT_EQ(actions[6]->shortcut(), QKeySequence("Ctrl+E"));

    QMenu* split = submenuOf(actions[7]);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(actions[7]->text(), "✂️ この小節を分割する");
    ASSERT_EQ(split->actions().size(), 2);
    EXPECT_EQ(split->actions()[1]->text(), "1/3");

    // Triggering runs the lambda stored in the item, so chosen takes that entry's number: 6 for
    // the second submenu entry, then 3 for the starred one.
    split->actions()[1]->trigger();
    EXPECT_EQ(chosen, 6);
    actions[3]->trigger();
    EXPECT_EQ(chosen, 3);
}

TEST(MenuFromItems, SampleMenuRendersToPng)
{
    QMenu menu;
    fillMenu(menu, {MenuItem::makeSection("プロジェクト"),
                    MenuItem::makeAction("新規プロジェクト (Ctrl+N)", [] {}).withSymbol("doc.badge.plus"),
                    MenuItem::makeAction("保存 (Ctrl+S)", [] {}).withSymbol("square.and.arrow.down"),
                    MenuItem::makeAction("オーディオ書き出し (MP3 256kbps)... (Ctrl+E)", [] {})
                        .withSymbol("waveform.badge.plus")
                        .withEnabled(false),
                    MenuItem::makeSection("パターンを選択（クリックで適用）"),
                    MenuItem::makeAction("8ビート", [] {}).withChecked(true),
                    MenuItem::makeAction("シンプル4つ打ち (既定)", [] {}).withSymbol("star.fill"),
                    MenuItem::makeSeparator(),
                    MenuItem::makeAction("🔁 全体リピート (1〜8小節)", [] {}),
                    MenuItem::makeSubmenu("✂️ この小節を分割する", {MenuItem::makeAction("1/2", [] {})})});
    // Sized to its hint so the snapshot shows every entry.
    menu.resize(menu.sizeHint());
    const QString path = test::saveWidgetPng(menu, "menu");
    ASSERT_FALSE(path.isEmpty());
    // Ten items, separator included, must together need more than 180 px, so no header or entry
    // collapses to no height.
    EXPECT_GT(menu.sizeHint().height(), 10 * 18) << "every entry and header takes a line";
}

TEST(MenuFromItems, ChoosingRunsTheActionOnceAndRefillingReplacesEntries)
{
    int runs = 0;
    QMenu menu;
    fillMenu(menu, {MenuItem::makeAction("A", [&] { ++runs; })});
    menu.actions()[0]->trigger();
    EXPECT_EQ(runs, 1);

    // Refilling removes the previous entries first: two items give exactly two actions, not three.
    fillMenu(menu, {MenuItem::makeAction("B", [] {}), MenuItem::makeAction("C", [] {})});
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), "B");
    for (QAction* action : menu.actions())
        action->trigger();
    // B and C run empty lambdas; runs staying at 1 shows that A's callback left with its entry.
    EXPECT_EQ(runs, 1) << "the old entry's action is gone with it";

    // A null callback is accepted, and triggering its entry must not crash.
    fillMenu(menu, {MenuItem::makeAction("no action", nullptr)});
    menu.actions()[0]->trigger(); // an entry without action does nothing
}

TEST(PopUpMenu, OpensAtThePointAndGoesAwayWhenClosed)
{
    QWidget owner;
    owner.resize(200, 100);
    owner.show();
    // An empty item list yields null and shows nothing.
    EXPECT_EQ(popUpMenu({}, owner.mapToGlobal(QPoint(5, 5)), &owner), nullptr) << "no entries, no menu";

    bool chosen = false;
    // Held in a QPointer because the menu deletes itself; the pointer then reads null instead of
    // dangling.
    QPointer<QMenu> menu = popUpMenu({MenuItem::makeAction("コピー", [&] { chosen = true; })},
                                     owner.mapToGlobal(QPoint(20, 30)), &owner);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->parentWidget(), &owner);

    menu->actions()[0]->trigger();
    menu->close();
    EXPECT_TRUE(chosen);
    // With no event loop running, the menu's deferred deletion only happens when the posted
    // DeferredDelete events are flushed here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull()) << "a closed pop-up menu deletes itself";
}

TEST(PopUpContextMenu, BuildsForThePointInTheWidgetsOwnCoordinates)
{
    QWidget grid;
    grid.resize(176, 130);
    grid.show();
    QPointF askedPoint;
    QSizeF askedSize;
    // Records what it is asked for and returns an entry only for points above y 13, so (30, 5)
    // gets a menu and (30, 100) gets none.
    const PointMenuBuilder builder = [&](QPointF point, QSizeF size) {
        askedPoint = point;
        askedSize = size;
        return point.y() < 13 ? MenuItems{MenuItem::makeAction("ここに配置", [] {})} : MenuItems{};
    };

    QMenu* menu = popUpContextMenu(grid, QPointF(30, 5), builder);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(askedPoint, QPointF(30, 5));
    // The builder receives the widget's own 176 by 130 size, and the menu opens at the
    // widget-local point mapped to global coordinates.
    EXPECT_EQ(askedSize, QSizeF(176, 130));
    EXPECT_EQ(menu->pos(), grid.mapToGlobal(QPoint(30, 5)));
    menu->close();

    EXPECT_EQ(popUpContextMenu(grid, QPointF(30, 100), builder), nullptr) << "no entries: no menu";
    // A null builder also yields no menu.
    EXPECT_EQ(popUpContextMenu(grid, QPointF(30, 5), nullptr), nullptr);
}

TEST(ButtonMenu, BuildsTheItemsAnewOnEveryClick)
{
    QWidget window;
    auto* button = new QPushButton("小節を挿入", &window);
    window.show();
    int measures = 1;
    int builds = 0;
    // Runs on every click, so changing measures between clicks changes how many entries the next
    // menu has.
    attachMenuBuilder(*button, [&] {
        ++builds;
        MenuItems items;
        for (int i = 0; i < measures; ++i)
            items.push_back(MenuItem::makeAction(QString("📍 小節 %1").arg(i + 1), [] {}));
        return items;
    });

    const auto openMenu = [&] {
        button->click();
        // Each click creates a new QMenu as a direct child of the button; the last one is the
        // newest.
        return button->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).last();
    };
    QMenu* first = openMenu();
    EXPECT_EQ(first->actions().size(), 1);
    // The menu's top-left is the button's bottom-left corner in global coordinates.
    EXPECT_EQ(first->pos(), button->mapToGlobal(QPoint(0, button->height()))) << "opens below the button";
    first->close();
    // Flushing deletes the closed first menu, so the second openMenu cannot pick it up again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    measures = 3;
    QMenu* second = openMenu();
    EXPECT_EQ(second->actions().size(), 3);
    // Two clicks, two builds: attaching alone builds nothing.
    EXPECT_EQ(builds, 2);
    second->close();
}

// Menus whose section titles are longer than their entries, as the editors'
// width, kit and insert menus are.
TEST(MenuFromItems, IsAsWideAsItsWidestSectionTitleAndStaysOnScreen)
{
    const QString titles[] = {QStringLiteral("新規小節の有効幅（前半だけ有効・試聴も前半ループ）"),
                              QStringLiteral("試聴エディターの音源（タイムライン未変更）"),
                              QStringLiteral("挿入先を選択して実行")};
    for (const QString& title : titles) {
        // The long title heads both the menu and its submenu, so each must widen to it rather than
        // to its short entries.
        const MenuItems items{MenuItem::makeSection(title), MenuItem::makeAction("1", [] {}),
                              MenuItem::makeSubmenu("2", {MenuItem::makeSection(title), MenuItem::makeAction("3", [] {})})};
        QWidget owner;
        owner.show();
        const QRect screen = owner.screen()->availableGeometry();
        // Opened at the screen's right edge.
        QMenu* menu = popUpMenu(items, QPoint(screen.right() - 20, screen.top() + 40), &owner);
        ASSERT_NE(menu, nullptr);
        const int titleWidth = QFontMetrics(menu->font()).horizontalAdvance(title);
        // The width must exceed the title's advance in the menu's font by at least 10 px of
        // margin.
        EXPECT_GE(menu->width(), titleWidth + 10) << title.toStdString();
        // Though opened 20 px from the screen's right edge, the whole menu must lie within the
        // available screen area.
        EXPECT_TRUE(screen.contains(menu->geometry())) << title.toStdString();
        QMenu* sub = menu->actions()[2]->menu();
        ASSERT_NE(sub, nullptr);
        // The submenu is never shown, so its size hint is checked instead of its width.
        EXPECT_GE(sub->sizeHint().width(), titleWidth + 10) << "submenus too";
        if (title == titles[0]) {
            EXPECT_FALSE(test::saveWidgetPng(*menu, "menu-long-section").isEmpty());
        }
        menu->close();
    }
    // Refilled with a short title, the menu needs no more than its entries.
    QMenu menu;
    fillMenu(menu, {MenuItem::makeSection(titles[0]), MenuItem::makeAction("1", [] {})});
    fillMenu(menu, {MenuItem::makeSection("A"), MenuItem::makeAction("1", [] {})});
    // The hint falls below the long title's width, so a width taken from an earlier fill does not
    // outlive a refill.
    EXPECT_LT(menu.sizeHint().width(), QFontMetrics(menu.font()).horizontalAdvance(titles[0]));
}

// Entries that delete are drawn in the system red; a highlighted one keeps
// the highlight's text colour.
TEST(MenuFromItems, DestructiveEntriesDrawInRed)
{
    QWidget owner;
    owner.show();
    const MenuItems items{
        MenuItem::makeSection("選択中の 2 個のノート"),
        MenuItem::makeAction("📋 選択中の 2 個をコピー", [] {}),
        MenuItem::makeAction("🗑 選択中の 2 個を削除", [] {}).asDestructive(),
        MenuItem::makeAction("選択を解除", [] {}),
        MenuItem::makeSeparator(),
        MenuItem::makeSubmenu("🗑 パターンを削除", {MenuItem::makeAction("「8ビート」を削除", [] {}).asDestructive()}),
    };
    // qobject_cast yields null unless popUpMenu built an ItemsMenu, the type whose entryStyle
    // shows the colours an entry is drawn in.
    auto* menu = qobject_cast<ItemsMenu*>(popUpMenu(items, owner.mapToGlobal(QPoint(0, 0)), &owner));
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    // Indices 1, 3 and 5 are the copy entry, the deselect entry and the submenu opener; none is
    // destructive, so none gets red text.
    for (int i : {1, 3, 5}) {
        EXPECT_FALSE(isDestructive(actions[i])) << i;
        EXPECT_NE(menu->entryStyle(actions[i]).palette.color(QPalette::ButtonText), colors::red()) << i;
    }
    EXPECT_TRUE(isDestructive(actions[2]));
    const QStyleOptionMenuItem shown = menu->entryStyle(actions[2]);
    EXPECT_EQ(shown.palette.color(QPalette::ButtonText), colors::red());
    EXPECT_EQ(shown.palette.color(QPalette::Text), colors::red());
    // Highlighted text keeps the menu palette's colour, so a highlighted destructive entry is not
    // red on the highlight.
    EXPECT_EQ(shown.palette.color(QPalette::HighlightedText), menu->palette().color(QPalette::HighlightedText));

    // Submenus are ItemsMenu too, so their destructive entries are also drawn red.
    auto* sub = qobject_cast<ItemsMenu*>(actions[5]->menu());
    ASSERT_NE(sub, nullptr) << "submenus are of the kit";
    EXPECT_TRUE(isDestructive(sub->actions()[0]));
    EXPECT_EQ(sub->entryStyle(sub->actions()[0]).palette.color(QPalette::ButtonText), colors::red());
    EXPECT_FALSE(test::saveWidgetPng(*menu, "menu-destructive").isEmpty());
    menu->close();
}

} // namespace
} // namespace quillaro
