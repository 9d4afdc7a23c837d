#pragma once

// The right-click menu of the fretboard grid, built for a clicked point:
// the bulk edits of the selection, the edits of one clicked dot, or placing
// a fretted note on empty space. Every item's action captures the values of
// the moment the menu is built.

#include <QPointF>
#include <functional>
#include <set>
#include <span>

#include "ui/FretPositionMenu.h"
#include "ui/MenuItem.h"
#include "ui/fretboard/FretboardGridGeometry.h"

namespace quillaro {

struct FretboardGridMenuActions : FretPositionMenuActions {
    // Places a fretted note and plays it.
    std::function<void(int stringIndex, int fret)> place;
};

MenuItems fretboardGridMenu(const FretboardGridGeometry& geometry, QPointF point, std::span<const int> frets,
                            const std::set<int>& validSelection, const FretboardGridMenuActions& actions);

} // namespace quillaro
