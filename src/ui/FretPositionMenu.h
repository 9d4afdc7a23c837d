#pragma once

// The entries shared by the right-click menus of the fretboard grid and of a
// measure's chord grid: the bulk edits of the selected dots, and the edits of
// one clicked dot. Every action captures the strings and values of the moment
// the menu is built.

#include "ui/MenuItem.h"

#include <functional>
#include <set>

namespace quillaro {

struct FretPositionMenuActions {
    // Moves the strings by the offsets; `wholeSelection` when the strings are
    // the selection, false for one clicked dot.
    std::function<void(const std::set<int>& strings, int deltaFret, int deltaString, bool wholeSelection)> move;
    // Sets the strings to −1 (mute) or 0 (open); `wholeSelection` as for move.
    std::function<void(const std::set<int>& strings, int fretValue, bool wholeSelection)> setState;
    std::function<void()> clearSelection;
};

// Header, four moves, mute, open and "選択を解除" for the selected strings.
MenuItems fretSelectionMenu(const std::set<int>& selection, const FretPositionMenuActions& actions);

// Header (the string's guitar number 6 − h and its fret f, then
// `headerSuffix`), two fret moves, mute and open for the dot of string h.
MenuItems fretDotMenu(int h, int f, const QString& headerSuffix, const FretPositionMenuActions& actions);

} // namespace quillaro
