#pragma once

// Shared pieces of the toolbar's controls: chips from a list of label parts
// and the rounded panels drawn behind groups.

#include <QColor>
#include <QRectF>
#include <initializer_list>
#include <vector>

#include "ui/ChipButton.h"

class QHBoxLayout;
class QPainter;

namespace quillaro {

struct ChipLook {
    QColor fill = Qt::transparent;
    QColor outline = Qt::transparent; // stroked 1 pt wide unless outlineWidth says otherwise
    double outlineWidth = 1;
    double cornerRadius = 6;
    double paddingH = 8;
    double height = 30;
    double width = 0; // 0: natural width
};

Chip toolbarChip(std::vector<LabelPart> parts, double spacing, QColor foreground, const ChipLook& look);

// Creates a chip button with a tooltip; `name` is its object name.
ChipButton* makeChipButton(const char* name, QWidget* parent);

// A horizontal row on `owner` with the spacing and a left and right inset.
QHBoxLayout* makeRow(QWidget* owner, int spacing, int insetH = 0);
// Appends the widgets, each centred vertically.
void addCentred(QHBoxLayout* row, std::initializer_list<QWidget*> widgets);

// A filled rounded rectangle, optionally outlined, inside `rect`.
void paintRoundedPanel(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                       const QColor& outline = Qt::transparent, double outlineWidth = 1);

} // namespace quillaro
