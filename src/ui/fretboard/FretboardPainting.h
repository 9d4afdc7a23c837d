#pragma once

// Drawing pieces shared by the fretboard grid, its drag preview and the mini
// chord diagram.

#include <QColor>
#include <QFont>
#include <QPen>
#include <QPointF>
#include <QString>

class QPainter;

namespace quillaro {

// A pen dashed `on` points on and `off` points off.
QPen dashedPen(const QColor& color, double width, double on, double off);

struct DotBallStyle {
    double haloDiameter = 0;   // 0: no halo
    QColor halo;
    double ballDiameter = 18;
    QColor inner;              // gradient colour at the centre (radius 1.5)
    QColor outer;              // gradient colour at radius 10.5; equal to inner for a flat fill
    double outlineWidth = 0;   // 0: no outline
    QColor outline;
    QFont font;
    QString label;
};

// A halo, a ball with a radial gradient, an optional outline and a centred label.
void paintDotBall(QPainter& painter, QPointF center, const DotBallStyle& style);

// Text centred on a point.
void drawCenteredText(QPainter& painter, QPointF center, const QString& text, const QFont& font,
                      const QColor& color);

} // namespace quillaro
