/*
 * Turns a ChipLook and label parts into the Chip that a ChipButton draws, creates named chip
 * buttons and horizontal rows, and paints rounded panels. The toolbar groups call these helpers
 * while building and refreshing their controls, and nothing here keeps state between calls.
 */
#include "ui/toolbar/ToolbarChips.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quillaro {

Chip toolbarChip(std::vector<LabelPart> parts, double spacing, QColor foreground, const ChipLook& look)
{
    Chip chip;
    chip.label.parts = std::move(parts);
    chip.label.spacing = spacing;
    chip.label.color = foreground;
    chip.style.fill = look.fill;
    chip.style.outline = look.outline;
    // A fully transparent outline gets width 0. A look with no outline colour therefore reserves
    // no stroke, even though ChipLook defaults outlineWidth to 1.
    chip.style.outlineWidth = look.outline.alpha() > 0 ? look.outlineWidth : 0;
    chip.style.cornerRadius = look.cornerRadius;
    chip.style.paddingH = look.paddingH;
    chip.style.paddingV = 0;
    chip.style.fixedHeight = look.height;
    chip.style.fixedWidth = look.width;
    return chip;
}

ChipButton* makeChipButton(const char* name, QWidget* parent)
{
    auto* button = new ChipButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QHBoxLayout* makeRow(QWidget* owner, int spacing, int insetH)
{
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(insetH, 0, insetH, 0);
    row->setSpacing(spacing);
    return row;
}

void addCentred(QHBoxLayout* row, std::initializer_list<QWidget*> widgets)
{
    for (QWidget* widget : widgets)
        row->addWidget(widget, 0, Qt::AlignVCenter);
}

void paintRoundedPanel(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                       const QColor& outline, double outlineWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);
    if (outline.alpha() > 0 && outlineWidth > 0) {
        // The stroke is centred on its path, so shrinking the rect and the radius by half the
        // width keeps the outline inside rect. For example, width 2 with radius 6 strokes a rect
        // inset by 1 with radius 5.
        const double inset = outlineWidth / 2;
        painter.setPen(QPen(outline, outlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
    painter.restore();
}

} // namespace quillaro
