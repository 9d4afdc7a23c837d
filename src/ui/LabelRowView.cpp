/*
 * Wraps one label row in a widget. Size hints come from labelRowSize rounded up to whole pixels,
 * and painting hands the whole rect to paintLabelRow with the chosen alignment.
 */
#include "ui/LabelRowView.h"

#include <QPainter>
#include <cmath>

namespace quillaro {

LabelRowView::LabelRowView(LabelRow row, QWidget* parent) : QWidget(parent), row_(std::move(row))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LabelRowView::setRow(LabelRow row)
{
    row_ = std::move(row);
    // The natural size changes with the row, so the layout is told before the repaint.
    updateGeometry();
    update();
}

void LabelRowView::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

QString LabelRowView::text() const
{
    QString joined;
    for (const LabelPart& part : row_.parts)
        if (part.kind == LabelPart::Kind::text)
            joined += part.text;
    return joined;
}

QSize LabelRowView::sizeHint() const
{
    const QSizeF size = labelRowSize(row_);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize LabelRowView::minimumSizeHint() const
{
    // The width may shrink to zero, where paintLabelRow clips the row; the height stays the row's.
    return QSize(0, sizeHint().height());
}

void LabelRowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLabelRow(painter, row_, QRectF(rect()), alignment_);
}

} // namespace quillaro
