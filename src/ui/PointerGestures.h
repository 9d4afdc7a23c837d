#pragma once

// Pure decisions of pointer gestures shared by the painted grids: whether a
// press became a drag, the marquee between two points, the grid cell under a
// point, the whole steps a drag moved and the width of a note's resize handle.

#include <QPointF>
#include <QRectF>
#include <Qt>

namespace quillaro {

// A drag starts once the pointer is `minimumDistance` or more away from where
// it was pressed; closer, the press stays a tap.
bool isDragDistance(QPointF pressed, QPointF current, double minimumDistance);

// The marquee spanned by a drag from `start` to `current`, limited to
// `bounds`: its origin never lies left of or above the bounds, its far edges
// never beyond them, and it is at least 1 × 1.
QRectF marqueeRect(QPointF start, QPointF current, const QRectF& bounds);

struct GridCell {
    int row = 0;
    int step = 0;
    friend bool operator==(const GridCell&, const GridCell&) = default;
};

// The cell under a point of a grid with `steps` columns of `stepWidth` and
// `rows` rows of `rowHeight`: floor of each coordinate divided by the cell
// size, clamped into the grid.
GridCell gridCellAt(QPointF point, double stepWidth, double rowHeight, int steps, int rows);

// A drag distance as whole units, rounded half away from zero (0 for a unit
// that is not positive).
int roundedUnits(double distance, double unit);

// The resize handle at the right end of a note's bar `barWidth` wide: 35 %
// of the bar, at least 4 pt and at most `maxWidth`. Bars narrower than
// resizeHandleMinimumBarWidth have none (neither drawn nor hit), so a short
// note is all body and a press on it moves it.
double resizeHandleWidth(double barWidth, double maxWidth);
inline constexpr double resizeHandleMinimumBarWidth = 12;

// A right-click, or a Control-click, asks for the context menu.
bool isContextClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

} // namespace quillaro
