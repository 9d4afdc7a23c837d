#pragma once

// Reading and choosing entries of kit menus in tests.

#include <QStringList>
#include <gtest/gtest.h>

#include "ui/MenuItem.h"

namespace quillaro::test {

// The titles in order, "---" for a separator.
inline QStringList menuTitles(const MenuItems& items)
{
    QStringList list;
    for (const MenuItem& item : items)
        list << (item.kind == MenuItem::Kind::separator ? QStringLiteral("---") : item.title);
    return list;
}

// The titles of the destructive entries, submenus' included, in order.
inline QStringList destructiveTitles(const MenuItems& items)
{
    QStringList list;
    for (const MenuItem& item : items) {
        if (item.destructive)
            list << item.title;
        list << destructiveTitles(item.children);
    }
    return list;
}

// Runs the action of the entry with that title; a test failure when there is none.
inline void chooseMenuEntry(const MenuItems& items, const QString& title)
{
    for (const MenuItem& item : items) {
        if (item.title == title && item.action) {
            item.action();
            return;
        }
    }
    ADD_FAILURE() << "no entry " << title.toStdString();
}

} // namespace quillaro::test
