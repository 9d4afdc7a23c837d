/*
 * A QPainter begun on RecordingDevice routes its calls to RecordingEngine. updateState tracks the
 * current brush and pen, and the rect, polygon and text calls all funnel into drawPath. Tests
 * therefore inspect one list of paths with their colours, plus the plain drawn strings.
 */
#pragma once

// A paint device for tests that look at what a painter draws, not at pixels.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include <vector>

namespace quillaro::test {

// A paint device that keeps every drawn path with the brush or pen it was
// drawn with, and every drawn text, instead of pixels.
class RecordingEngine : public QPaintEngine {
public:
    struct Draw {
        QPainterPath path;
        bool fill = false; // else stroke
        QColor color;
        double lineWidth = 0;
    };
    std::vector<Draw> draws;
    std::vector<QString> texts;

    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& s) override
    {
        if (s.state() & DirtyBrush)
            brush_ = s.brush();
        if (s.state() & DirtyPen)
            pen_ = s.pen();
    }
    // A path that is both filled and stroked gives two entries, the fill first; a path with
    // neither brush nor pen gives none.
    void drawPath(const QPainterPath& path) override
    {
        if (brush_.style() != Qt::NoBrush)
            draws.push_back({path, true, brush_.color(), 0});
        if (pen_.style() != Qt::NoPen)
            draws.push_back({path, false, pen_.color(), pen_.widthF()});
    }
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            QPainterPath p;
            p.addRect(rects[i]);
            drawPath(p);
        }
    }
    // Pixmaps leave no record.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // The polygon draw mode is ignored; the outline is recorded as a plain path.
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
    {
        QPainterPath p;
        p.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
        drawPath(p);
    }
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        // Each text item is added to texts, and the base implementation then also adds its glyph
        // outlines to draws.
        texts.push_back(item.text());
        QPaintEngine::drawTextItem(at, item); // its outline as paths
    }

private:
    QBrush brush_;
    QPen pen_;
};

class RecordingDevice : public QPaintDevice {
public:
    RecordingEngine engine;
    // The cast is needed because the override is const while the engine records into its own
    // members.
    QPaintEngine* paintEngine() const override { return const_cast<RecordingEngine*>(&engine); }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return 400;
        case PdmHeight: return 1200;
        // At 72 dots per inch and a pixel ratio of 1, one point is one device pixel, so recorded
        // coordinates equal the painter's.
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 72;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 1;
        }
    }
};

} // namespace quillaro::test
