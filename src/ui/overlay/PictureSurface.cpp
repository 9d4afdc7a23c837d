/*
 * Paints into a raster backing store only on paint events sent from here, one clipped rect of the
 * region at a time, then flushes the part inside the shown rect. Window-system paints skip
 * painting and only flush, and exposes are swallowed.
 */
#include "ui/overlay/PictureSurface.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>

namespace quillaro {

PictureSurface::PictureSurface(QWindow* parent, PaintFunction paint)
    : QWindow(parent), paint_(std::move(paint)), store_(this)
{
    // Input goes to the widgets under it.
    setFlags(Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    setSurfaceType(QSurface::RasterSurface);
}

const QImage* PictureSurface::image() const
{
    // Null when the store's paint device is not a QImage.
    return dynamic_cast<const QImage*>(store_.paintDevice());
}

void PictureSurface::resizeStore(const QSize& size)
{
    resize(size);
    store_.resize(size);
}

void PictureSurface::paintNow(const QRegion& region)
{
    if (region.isEmpty())
        return;
    // Sent, not spontaneous: it paints (an expose only flushes).
    QPaintEvent paint(region);
    QCoreApplication::sendEvent(this, &paint);
}

bool PictureSurface::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        // Cut to the store's size, so a region reaching past the store is neither painted nor
        // flushed there.
        const QRegion region = static_cast<QPaintEvent*>(event)->region() & QRect(QPoint(), store_.size());
        if (!event->spontaneous() && !region.isEmpty()) {
            store_.beginPaint(region);
            if (QPaintDevice* device = store_.paintDevice()) {
                QPainter painter(device);
                for (const QRect& rect : region) {
                    // Save and restore keep each rect's clip, and any transform paint_ sets, from
                    // carrying into the next rect.
                    painter.save();
                    painter.setClipRect(rect);
                    paint_(painter, rect);
                    painter.restore();
                }
            }
            store_.endPaint();
        }
        // Flushes even when nothing was painted, as for a spontaneous paint.
        flush(region);
        return true;
    }
    case QEvent::Expose: // a paint of the exposed region follows
        return true;
    default: return QWindow::event(event);
    }
}

void PictureSurface::flush(const QRegion& region)
{
    // An empty shown rect flushes nothing.
    const QRegion shown = region & shown_;
    if (isExposed() && !shown.isEmpty())
        store_.flush(shown);
}

} // namespace quillaro
