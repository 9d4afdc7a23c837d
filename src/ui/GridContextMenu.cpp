/*
 * Turns a context click on a grid into a popped-up menu; `opened` is reset first, so it holds
 * nullptr whenever no menu appears.
 */
#include "ui/GridContextMenu.h"

#include "ui/PointerGestures.h"

#include <QMouseEvent>
#include <QWidget>

namespace quillaro {

bool openGridContextMenu(QWidget& grid, const QMouseEvent& press, const PointMenuBuilder& builder, QMenu** opened)
{
    if (opened)
        *opened = nullptr;
    if (!isContextClick(press.button(), press.modifiers()))
        return false;
    QMenu* menu = popUpContextMenu(grid, press.position(), builder);
    if (opened)
        *opened = menu;
    return true;
}

} // namespace quillaro
