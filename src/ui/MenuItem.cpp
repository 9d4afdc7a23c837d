#include "ui/MenuItem.h"

#include <QAbstractButton>
#include <QMenu>
#include <QWidget>

#include "ui/Palette.h"
#include "ui/SymbolIcons.h"

namespace quillaro {

namespace {

constexpr double menuSymbolSize = 13;

} // namespace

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
            QMenu* sub = menu.addMenu(item.title);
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
            action->setChecked(item.checked);
            action->setShortcut(item.shortcut);
            if (item.action)
                QObject::connect(action, &QAction::triggered, action, [run = item.action] { run(); });
            break;
        }
        }
    }
}

QMenu* popUpMenu(const MenuItems& items, QPoint globalPosition, QWidget* owner)
{
    if (items.empty())
        return nullptr;
    auto* menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(*menu, items);
    menu->popup(globalPosition);
    return menu;
}

QMenu* popUpContextMenu(QWidget& widget, QPointF point, const PointMenuBuilder& builder)
{
    if (!builder)
        return nullptr;
    return popUpMenu(builder(point, QSizeF(widget.size())), widget.mapToGlobal(point.toPoint()), &widget);
}

void attachMenuBuilder(QAbstractButton& button, MenuBuilder builder)
{
    QObject::connect(&button, &QAbstractButton::clicked, &button, [&button, build = std::move(builder)] {
        popUpMenu(build(), button.mapToGlobal(QPoint(0, button.height())), &button);
    });
}

} // namespace quillaro
