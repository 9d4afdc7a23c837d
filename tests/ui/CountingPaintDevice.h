#pragma once

// A paint device that records what a widget draws on it: the number of texts
// and the last pixmap copied. Tells a widget that keeps its picture between
// paints (one pixmap, no text) from one that draws it again.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPixmap>
#include <QWidget>

#include <utility>

namespace quillaro::test {

class CountingPaintDevice : public QPaintDevice {
public:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap& pixmap, const QRectF&) override { lastPixmap = pixmap.cacheKey(); }
        void drawTextItem(const QPointF&, const QTextItem&) override { ++texts; }
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        Type type() const override { return QPaintEngine::User; }
        qint64 lastPixmap = 0;
        int texts = 0;
    };
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable Engine engine;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 1000;
        case PdmHeight: return 1000;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        case PdmDepth: return 32;
        case PdmNumColors: return 0;
        default: return 96;
        }
    }
};

// Renders the widget alone (no children); returns the texts drawn and the
// last pixmap copied.
inline std::pair<int, qint64> renderCounted(QWidget& widget)
{
    CountingPaintDevice device;
    widget.render(&device, QPoint(), QRegion(), {});
    return {device.engine.texts, device.engine.lastPixmap};
}

} // namespace quillaro::test
