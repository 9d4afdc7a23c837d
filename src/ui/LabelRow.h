#pragma once

// A horizontal row of texts, symbols and dots, each centred vertically: the
// label of chips, buttons and painted headers. Measured and painted without
// widgets, so painted cells can draw the same labels as the chip buttons.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace quillaro {

struct LabelPart {
    enum class Kind { text, symbol, dot };

    Kind kind = Kind::text;
    QString text;
    QFont font;
    std::string symbol;
    double size = 0;                      // symbol size, or dot diameter
    std::optional<QColor> color;          // the row's colour when absent
    std::optional<double> spacingBefore;  // the row's spacing when absent
    double maxWidth = 0;                  // text: 0 is unlimited
    double minimumScale = 1;              // text: shrinks to this before cutting
    Qt::TextElideMode elide = Qt::ElideRight;

    static LabelPart makeText(QString text, QFont font);
    static LabelPart makeSymbol(std::string name, double size);
    static LabelPart makeDot(double diameter, QColor color);

    LabelPart& inColor(QColor c) { color = c; return *this; }
    LabelPart& after(double spacing) { spacingBefore = spacing; return *this; }
    LabelPart& limited(double width, Qt::TextElideMode mode = Qt::ElideRight, double scale = 1)
    {
        maxWidth = width;
        elide = mode;
        minimumScale = scale;
        return *this;
    }
};

struct LabelRow {
    std::vector<LabelPart> parts;
    double spacing = 4;
    QColor color = Qt::white;
};

// The texts of the row joined by blanks.
QString labelRowText(const LabelRow& row);

// Natural size of the row (texts fitted to their limits).
QSizeF labelRowSize(const LabelRow& row);

// Paints the row inside `area`, aligned by `alignment` horizontally and
// centred vertically. Text that still does not fit is clipped to the area.
void paintLabelRow(QPainter& painter, const LabelRow& row, const QRectF& area,
                   Qt::Alignment alignment = Qt::AlignCenter);

} // namespace quillaro
