#pragma once

// Painting helpers of the views: layout points (fractional) to widget
// pixels, translucent colours flattened over a known background, and rounded
// outlines whose straight parts are plain rectangles. Qt's raster engine hands
// tall translucent or antialiased fills to worker threads, which costs more
// than it saves in small widgets; views that repaint on every scroll frame draw
// tall lines and bands with opaque colours instead and antialias only small
// corners, so a frame stays on one thread.

#include "ui/Palette.h"

#include <QColor>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace quillaro {

inline int layoutPoints(double value) { return static_cast<int>(std::lround(value)); }

inline QRect layoutRect(const QRectF& r)
{
    return {layoutPoints(r.x()), layoutPoints(r.y()), layoutPoints(r.width()), layoutPoints(r.height())};
}

// `top` (possibly translucent) composed over the opaque `bottom`.
inline QColor opaqueOver(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Antialiased drawing confined to the four corner squares (`side` × `side`)
// of `bounds`: `draw` runs once per corner with the painter clipped to it.
template <class Draw>
void paintCorners(QPainter& painter, const QRectF& bounds, double side, Draw&& draw)
{
    const QRectF corners[] = {
        {bounds.left(), bounds.top(), side, side},
        {bounds.right() - side, bounds.top(), side, side},
        {bounds.left(), bounds.bottom() - side, side, side},
        {bounds.right() - side, bounds.bottom() - side, side, side},
    };
    for (const QRectF& corner : corners) {
        painter.save();
        painter.setClipRect(corner);
        painter.setRenderHint(QPainter::Antialiasing);
        draw();
        painter.restore();
    }
}

// The straight parts of a border around `bounds`, between corner squares of
// `side` (0: the whole edges), drawn inside the bounds without antialiasing.
// A border thinner than a point is drawn one point wide with its colour
// weakened in proportion.
inline void paintStraightBorder(QPainter& painter, const QRectF& bounds, double side, const QColor& color,
                                double width = 1)
{
    QColor c = color;
    if (width < 1) {
        c.setAlphaF(c.alphaF() * static_cast<float>(std::max(width, 0.0)));
        width = 1;
    }
    const double w = bounds.width() - 2 * side;
    const double h = bounds.height() - 2 * side;
    if (w > 0) {
        painter.fillRect(QRectF(bounds.left() + side, bounds.top(), w, width), c);
        painter.fillRect(QRectF(bounds.left() + side, bounds.bottom() - width, w, width), c);
    }
    if (h > 0) {
        painter.fillRect(QRectF(bounds.left(), bounds.top() + side, width, h), c);
        painter.fillRect(QRectF(bounds.right() - width, bounds.top() + side, width, h), c);
    }
}

// The marquee of a selection drag in a grid: cyan at 0.22, outlined by a
// 1.5 pt cyan line dashed 4 on, 2 off.
inline void paintSelectionMarquee(QPainter& painter, const QRectF& marquee)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colors::cyan(0.22));
    QPen dashed(colors::cyan(), 1.5);
    dashed.setDashPattern({4 / 1.5, 2 / 1.5});
    painter.setPen(dashed);
    painter.drawRect(marquee);
    painter.restore();
}

// The picture of a widget kept between paints: drawn again only after
// invalidate() or when the target's size or pixel ratio differs, else copied.
// For widgets that repaint on every scroll frame while what they show stays.
class KeptPicture {
public:
    void invalidate() { valid_ = false; }

    // `draw` paints the widget's content over `background` (transparent
    // for widgets that show their parent around their shape).
    template <class Draw>
    void paint(QPainter& target, QSize size, const QColor& background, Draw&& draw)
    {
        const qreal ratio = target.device()->devicePixelRatioF();
        const QSize pixels = (QSizeF(size) * ratio).toSize();
        if (!valid_ || pixmap_.size() != pixels || pixmap_.devicePixelRatioF() != ratio) {
            pixmap_ = QPixmap(pixels);
            pixmap_.setDevicePixelRatio(ratio);
            pixmap_.fill(background);
            QPainter painter(&pixmap_);
            draw(painter);
            valid_ = true;
        }
        target.drawPixmap(0, 0, pixmap_);
    }

private:
    QPixmap pixmap_;
    bool valid_ = false;
};

} // namespace quillaro
