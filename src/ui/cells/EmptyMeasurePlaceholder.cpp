/*
 * Draws the placeholder of an empty measure: a plus symbol and a caption stacked and centred as
 * one block, inside a dashed outline. The same paint function serves both the standalone widget
 * and other cells that paint it inside their own area.
 */
#include "ui/cells/EmptyMeasurePlaceholder.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/SymbolIcons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quillaro {

namespace {

constexpr double symbolSize = 12;
constexpr double textSize = 9;
constexpr double spacing = 3;

} // namespace

void paintEmptyMeasurePlaceholder(QPainter& painter, const QRectF& area)
{
    // Saving and restoring keeps the caller's pen, brush, font and hints unchanged after the call.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = colors::secondaryLabel(0.25);
    const QFont font = systemFont(textSize);
    const QString text = QStringLiteral("コードをドロップ");
    const QFontMetricsF metrics(font);
    const double side = symbolBoxSide(symbolSize);
    const double textHeight = metrics.height();
    // The symbol, gap and caption are centred together, so the block's top is half its total
    // height above the area's centre.
    const double top = area.center().y() - (side + spacing + textHeight) / 2;

    drawSymbol(painter, QRectF(area.center().x() - side / 2, top, side, side), "plus.circle", ink);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(area.left(), top + side + spacing, area.width(), textHeight), Qt::AlignCenter, text);

    // A dashed pen with 4-on, 4-off segments draws a faint white outline.
    QPen dashed(colors::white(0.1), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dashed.setMiterLimit(10);
    dashed.setDashPattern({4, 4});
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    // Insetting by half a pixel keeps the 1 px outline fully inside the area.
    painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

EmptyMeasurePlaceholder::EmptyMeasurePlaceholder(double measureWidth, double trackHeight, QWidget* parent)
    : QWidget(parent), size_(measureWidth, trackHeight)
{
    resize(sizeHint());
}

QSize EmptyMeasurePlaceholder::sizeHint() const
{
    // Fractional sizes are rounded up, so the widget is never smaller than the measure it stands
    // for.
    return {int(std::ceil(size_.width())), int(std::ceil(size_.height()))};
}

void EmptyMeasurePlaceholder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintEmptyMeasurePlaceholder(painter, QRectF(QPointF(0, 0), size_));
}

} // namespace quillaro
