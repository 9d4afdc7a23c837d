/*
 * Turns MenuItem lists into Qt menus. fillMenu clears a menu and adds one entry per item,
 * recursing into ItemsMenu submenus; popUpMenu, popUpContextMenu and attachMenuBuilder build a
 * fresh self-deleting menu from such a list. A destructive item only tags its action with a
 * property, which ItemsMenu reads back through isDestructive when styling each entry. After
 * filling, the menu's minimum width is set from its widest section title.
 */
#include "ui/MenuItem.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QStyle>
#include <QWidget>

#include <algorithm>

#include "ui/Palette.h"
#include "ui/SymbolIcons.h"

namespace quillaro {

namespace {

constexpr double menuSymbolSize = 13;
// The style draws a section's title inset by about this much on each side.
constexpr int sectionTitleInset = 6;
// The property fillMenu sets on a destructive entry's action and isDestructive reads back.
const char* const destructiveProperty = "destructive";

// The width a menu needs to show its widest section title whole.
int sectionTitlesWidth(const QMenu& menu)
{
    // Section headers are separator actions that carry text, so only titled separators are
    // measured.
    int widest = 0;
    for (const QAction* action : menu.actions())
        if (action->isSeparator() && !action->text().isEmpty())
            widest = std::max(widest, QFontMetrics(action->font().resolve(menu.font())).horizontalAdvance(action->text()));
    // With no titled section the result is 0, and setMinimumWidth(0) leaves the menu free to size
    // itself.
    if (widest == 0)
        return 0;
    QStyleOption option;
    option.initFrom(&menu);
    const QStyle* style = menu.style();
    const QMargins margins = menu.contentsMargins();
    const int frame = style->pixelMetric(QStyle::PM_MenuPanelWidth, &option, &menu)
                      + style->pixelMetric(QStyle::PM_MenuHMargin, &option, &menu);
    // An 80 px title with a panel width of 1 and an h-margin of 2 and no contents margins gives 80
    // + 12 + 6, plus the style's own menu padding.
    return widest + 2 * sectionTitleInset + 2 * frame + margins.left() + margins.right()
           + style->sizeFromContents(QStyle::CT_Menu, &option, QSize(0, 0), &menu).width();
}

} // namespace

QStyleOptionMenuItem ItemsMenu::entryStyle(const QAction* action) const
{
    QStyleOptionMenuItem option;
    initStyleOption(&option, action);
    return option;
}

void ItemsMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    QMenu::initStyleOption(option, action);
    // A disabled destructive entry keeps the palette's disabled colours.
    if (isDestructive(action) && action->isEnabled()) {
        // The entry's text; a highlighted entry keeps the highlight's text colour.
        option->palette.setColor(QPalette::ButtonText, colors::red());
        option->palette.setColor(QPalette::Text, colors::red());
    }
}

bool isDestructive(const QAction* action)
{
    // A null action counts as not destructive.
    return action && action->property(destructiveProperty).toBool();
}

MenuItem MenuItem::makeAction(QString title, std::function<void()> action)
{
    MenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    return item;
}

MenuItem MenuItem::makeSeparator()
{
    MenuItem item;
    item.kind = Kind::separator;
    return item;
}

MenuItem MenuItem::makeSection(QString title)
{
    MenuItem item;
    item.kind = Kind::section;
    item.title = std::move(title);
    return item;
}

MenuItem MenuItem::makeSubmenu(QString title, std::vector<MenuItem> children)
{
    MenuItem item;
    item.kind = Kind::submenu;
    item.title = std::move(title);
    item.children = std::move(children);
    return item;
}

MenuItem MenuItem::makeInfo(QString title)
{
    MenuItem item;
    item.title = std::move(title);
    item.enabled = false;
    return item;
}

void fillMenu(QMenu& menu, const MenuItems& items)
{
    // Earlier entries are removed first, so calling this again rebuilds the menu from scratch.
    menu.clear();
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::separator:
            menu.addSeparator();
            break;
        case MenuItem::Kind::section:
            menu.addSection(item.title);
            break;
        case MenuItem::Kind::submenu: {
            // The submenu is parented to the menu it sits in.
            auto* sub = new ItemsMenu(item.title, &menu);
            menu.addMenu(sub);
            if (!item.symbol.empty())
                sub->setIcon(symbolIcon(item.symbol, menuSymbolSize, colors::white(0.85)));
            sub->setEnabled(item.enabled);
            fillMenu(*sub, item.children);
            break;
        }
        case MenuItem::Kind::action: {
            QAction* action = menu.addAction(item.title);
            if (!item.symbol.empty())
                action->setIcon(symbolIcon(item.symbol, menuSymbolSize, colors::white(0.85)));
            action->setEnabled(item.enabled);
            action->setCheckable(item.checkable);
            // setChecked only takes effect on a checkable action; withChecked sets both fields
            // together.
            action->setChecked(item.checked);
            action->setShortcut(item.shortcut);
            if (item.destructive)
                action->setProperty(destructiveProperty, true);
            if (item.action)
                QObject::connect(action, &QAction::triggered, action, [run = item.action] { run(); });
            break;
        }
        }
    }
    menu.setMinimumWidth(sectionTitlesWidth(menu));
}

QMenu* popUpMenu(const MenuItems& items, QPoint globalPosition, QWidget* owner)
{
    if (items.empty())
        return nullptr;
    auto* menu = new ItemsMenu(owner);
    // The returned pointer is only usable while the menu is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(*menu, items);
    menu->popup(globalPosition);
    return menu;
}

QMenu* popUpContextMenu(QWidget& widget, QPointF point, const PointMenuBuilder& builder)
{
    if (!builder)
        return nullptr;
    // The builder receives the widget-local point and size; only the popup position is mapped to
    // global coordinates.
    return popUpMenu(builder(point, QSizeF(widget.size())), widget.mapToGlobal(point.toPoint()), &widget);
}

void attachMenuBuilder(QAbstractButton& button, MenuBuilder builder)
{
    // The builder runs on every click, so the menu reflects the state at that moment; it opens at
    // the button's bottom-left corner.
    QObject::connect(&button, &QAbstractButton::clicked, &button, [&button, build = std::move(builder)] {
        popUpMenu(build(), button.mapToGlobal(QPoint(0, button.height())), &button);
    });
}

} // namespace quillaro
