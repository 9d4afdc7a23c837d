#pragma once

// Layout points (fractional) to widget coordinates (whole pixels).

#include <QRect>
#include <QRectF>

#include <cmath>

namespace quillaro {

inline int layoutPoints(double value) { return static_cast<int>(std::lround(value)); }

inline QRect layoutRect(const QRectF& r)
{
    return {layoutPoints(r.x()), layoutPoints(r.y()), layoutPoints(r.width()), layoutPoints(r.height())};
}

} // namespace quillaro
