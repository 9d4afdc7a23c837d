/*
 * Implements the pointer-gesture helpers as pure functions. Non-finite sizes, units and positions,
 * and sizes that are not positive, give zero rather than an undefined conversion to int.
 */
#include "ui/PointerGestures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillaro {

namespace {

// floor(value / size) clamped to 0…count − 1; 0 for unusable input.
int clampedIndex(double value, double size, int count)
{
    // !(size > 0) also rejects NaN. For example, value 25, size 10 and count 2 give floor 2.5 = 2,
    // which is clamped to 1.
    if (count <= 0 || !(size > 0) || !std::isfinite(value) || !std::isfinite(size))
        return 0;
    const double index = std::floor(value / size);
    // Clamping in double before the conversion keeps it in the int range; a value of −3 with size
    // 10 gives −1 and then 0.
    return int(std::clamp(index, 0.0, double(count - 1)));
}

} // namespace

bool isDragDistance(QPointF pressed, QPointF current, double minimumDistance)
{
    // Straight-line distance: a move of 3 by 4 is 5, which is a drag for a minimum of 4.
    const double distance = std::hypot(current.x() - pressed.x(), current.y() - pressed.y());
    return distance >= minimumDistance;
}

QRectF marqueeRect(QPointF start, QPointF current, const QRectF& bounds)
{
    // Each edge is clipped separately. A start at x 90 and a current x of 120 within bounds 0…100
    // give left 90, right 100 and width 10. When both points lie outside the bounds on the same
    // side, the width would be negative and becomes 1.
    const double left = std::max(bounds.left(), std::min(start.x(), current.x()));
    const double top = std::max(bounds.top(), std::min(start.y(), current.y()));
    const double right = std::min(std::max(start.x(), current.x()), bounds.right());
    const double bottom = std::min(std::max(start.y(), current.y()), bounds.bottom());
    return QRectF(left, top, std::max(right - left, 1.0), std::max(bottom - top, 1.0));
}

GridCell gridCellAt(QPointF point, double stepWidth, double rowHeight, int steps, int rows)
{
    return {clampedIndex(point.y(), rowHeight, rows), clampedIndex(point.x(), stepWidth, steps)};
}

int roundedUnits(double distance, double unit)
{
    if (!(unit > 0) || !std::isfinite(distance) || !std::isfinite(unit))
        return 0;
    // std::round rounds halves away from zero, so 2.5 units gives 3 and −2.5 gives −3.
    const double units = std::round(distance / unit);
    constexpr double limit = std::numeric_limits<int>::max();
    // Clamping before the conversion keeps huge distances within int.
    return int(std::clamp(units, -limit, limit));
}

double resizeHandleWidth(double barWidth, double maxWidth)
{
    // A 20-point bar gives 7, an 8-point bar gives 2.8 raised to 4, and maxWidth is applied last,
    // so it wins even when below 4.
    return std::min(std::max(barWidth * 0.35, 4.0), maxWidth);
}

bool isContextClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    return button == Qt::RightButton || (button == Qt::LeftButton && (modifiers & Qt::ControlModifier));
}

} // namespace quillaro
