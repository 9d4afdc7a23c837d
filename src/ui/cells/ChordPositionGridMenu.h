#pragma once

// The right-click menu of a measure's chord grid, built for a clicked point
// (grid coordinates): the bulk edits of the valid selection wherever the click
// lands; without one, the edits of the dot within reach; else toggling open
// and muted in the open/mute column, or placing a fretted note on the fret
// under the point. Every action captures the values of the moment the menu
// is built.

#include "ui/FretPositionMenu.h"
#include "ui/cells/ChordPositionGrid.h"

#include <functional>
#include <set>
#include <span>

namespace quillaro {

struct ChordPositionGridMenuActions : FretPositionMenuActions {
    std::function<void(int stringIndex, int fret)> place;
    std::function<void(int stringIndex)> toggleMute;
};

MenuItems chordPositionGridMenu(const ChordGridGeometry& geometry, QPointF point, std::span<const int> frets,
                                int baseFret, const std::set<int>& selected,
                                const ChordPositionGridMenuActions& actions);

} // namespace quillaro
