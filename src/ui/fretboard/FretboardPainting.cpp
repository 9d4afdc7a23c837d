/*
 * Builds dashed pens and paints fretboard dots: an optional halo, a radially shaded ball, an
 * optional outline and an optional centred label. paintDotBall saves and restores the painter
 * around its shapes and then leaves the label to drawCenteredText, which saves and restores on its
 * own, so the caller's pen, brush, font and render hints are unchanged afterwards.
 */
#include "ui/fretboard/FretboardPainting.h"

#include <QPainter>
#include <QRadialGradient>

namespace quillaro {

namespace {

constexpr double gradientStartRadius = 1.5;
constexpr double gradientEndRadius = 10.5;

QRectF circleRect(QPointF center, double diameter)
{
    return {center.x() - diameter / 2, center.y() - diameter / 2, diameter, diameter};
}

} // namespace

QPen dashedPen(const QColor& color, double width, double on, double off)
{
    // Example: width 2, on 4, off 2 gives the pattern {2, 1}, which Qt scales back to 4 points on
    // and 2 off.
    QPen pen(color, width);
    // Dash lengths are in units of the pen's width.
    pen.setDashPattern({on / width, off / width});
    // Flat caps keep each dash to its set length; Qt's default square cap would add half the width
    // at both ends.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

void paintDotBall(QPainter& painter, QPointF center, const DotBallStyle& style)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (style.haloDiameter > 0) {
        painter.setBrush(style.halo);
        painter.drawEllipse(circleRect(center, style.haloDiameter));
    }
    // The gradient radius is fixed at 10.5 whatever the ball diameter. The stop at 1.5 / 10.5
    // keeps the centre solid, and an 18 pt ball (radius 9) ends at position 0.857, short of the
    // pure outer colour.
    QRadialGradient gradient(center, gradientEndRadius);
    gradient.setColorAt(gradientStartRadius / gradientEndRadius, style.inner);
    gradient.setColorAt(0, style.inner);
    gradient.setColorAt(1, style.outer);
    painter.setBrush(gradient);
    const QRectF ball = circleRect(center, style.ballDiameter);
    painter.drawEllipse(ball);
    if (style.outlineWidth > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(style.outline, style.outlineWidth));
        painter.drawEllipse(ball);
    }
    painter.restore();
    // The label is drawn after restore, in white, so it sits on top of the ball and outline.
    if (!style.label.isEmpty())
        drawCenteredText(painter, center, style.label, style.font, Qt::white);
}

void drawCenteredText(QPainter& painter, QPointF center, const QString& text, const QFont& font,
                      const QColor& color)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // An 80 × 40 box centred on the point, so centre alignment puts the text's centre on `center`.
    const QRectF box(center.x() - 40, center.y() - 20, 80, 40);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

} // namespace quillaro
