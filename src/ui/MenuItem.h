#pragma once

// Menus described as lists of items and built into QMenus: context menus
// built for a clicked point, pull-down menus of buttons rebuilt from the
// current state each time they open, and the window's menu bar.

#include <QKeySequence>
#include <QMenu>
#include <QPoint>
#include <QSizeF>
#include <QStyleOptionMenuItem>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QWidget;

namespace quillaro {

struct MenuItem {
    enum class Kind { action, separator, section, submenu };

    Kind kind = Kind::action;
    QString title;
    std::string symbol;        // leading symbol image; none when empty
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    bool destructive = false; // drawn in the system red
    QKeySequence shortcut;
    std::function<void()> action;
    std::vector<MenuItem> children; // submenu entries

    static MenuItem makeAction(QString title, std::function<void()> action);
    static MenuItem makeSeparator();
    // A header over the entries that follow it.
    static MenuItem makeSection(QString title);
    static MenuItem makeSubmenu(QString title, std::vector<MenuItem> children);
    // A line of information that cannot be chosen.
    static MenuItem makeInfo(QString title);

    MenuItem& withSymbol(std::string name) { symbol = std::move(name); return *this; }
    MenuItem& withEnabled(bool value) { enabled = value; return *this; }
    // Shows a check mark while `value` is true.
    MenuItem& withChecked(bool value) { checkable = true; checked = value; return *this; }
    MenuItem& withShortcut(QKeySequence keys) { shortcut = std::move(keys); return *this; }
    // An entry that deletes something.
    MenuItem& asDestructive() { destructive = true; return *this; }
};

using MenuItems = std::vector<MenuItem>;
using MenuBuilder = std::function<MenuItems()>;

// The menus of the kit: destructive entries are drawn in the system red.
class ItemsMenu : public QMenu {
    Q_OBJECT
public:
    using QMenu::QMenu;
    // The style option an entry is drawn with.
    QStyleOptionMenuItem entryStyle(const QAction* action) const;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

// Whether the entry of `action` was made from a destructive item.
bool isDestructive(const QAction* action);

// Replaces the content of `menu` with the items. An action runs once each
// time its entry is chosen. The menu is at least as wide as its widest
// section title.
void fillMenu(QMenu& menu, const MenuItems& items);

// Pops up a new menu of the items at a global position; it deletes itself
// when closed. Nothing opens for an empty list (nullptr).
QMenu* popUpMenu(const MenuItems& items, QPoint globalPosition, QWidget* owner);

// The context menu of a painted grid: built for the clicked point (in the
// widget's own coordinates, origin top-left) and the widget's size, popped up
// at that point. Nothing opens when the builder gives no entries.
using PointMenuBuilder = std::function<MenuItems(QPointF point, QSizeF size)>;
QMenu* popUpContextMenu(QWidget& widget, QPointF point, const PointMenuBuilder& builder);

// Gives `button` a pull-down menu: each click builds the items anew and pops
// them up below the button.
void attachMenuBuilder(QAbstractButton& button, MenuBuilder builder);

} // namespace quillaro
