#pragma once

// The context menu of a painted grid: a right-click, or a Control-click,
// builds a menu for the pressed point (in the grid's own coordinates, origin
// top-left) and the grid's size, and pops it up there. Every other press is
// left to the grid's own gestures.

#include "ui/MenuItem.h"

class QMouseEvent;
class QWidget;

namespace quillaro {

// Call from the grid's mousePressEvent. True when the press asked for the
// context menu (the grid then ignores it for its gestures), whether or not the
// builder offered entries; `opened` receives the menu, or nullptr.
bool openGridContextMenu(QWidget& grid, const QMouseEvent& press, const PointMenuBuilder& builder,
                         QMenu** opened = nullptr);

} // namespace quillaro
