/*
 * Lays out and paints a label row without widgets. placeParts measures each part once (fitted
 * text, symbol box or dot), totalSize adds up the widths with the gaps between parts and takes the
 * tallest height, and paintLabelRow walks the same placements left to right, centring each part on
 * the area's vertical middle. The measuring runs again for each size query and each paint, so
 * labelRowSize and paintLabelRow agree for the same row.
 */
#include "ui/LabelRow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "ui/FittedText.h"
#include "ui/SymbolIcons.h"

namespace quillaro {

namespace {

// One line of text takes about 1.2 em; the capital height is about 0.72 em.
constexpr double lineHeightPerCapHeight = 1.2 / 0.72;

// A part with its measured box. `part` points into the row's parts, so a placement must not
// outlive the row passed to placeParts.
struct PlacedPart {
    const LabelPart* part;
    FittedText fitted; // texts only
    double width;
    double height;
};

std::vector<PlacedPart> placeParts(const LabelRow& row)
{
    std::vector<PlacedPart> placed;
    placed.reserve(row.parts.size());
    for (const LabelPart& part : row.parts) {
        switch (part.kind) {
        case LabelPart::Kind::text: {
            FittedText fitted = fitText(part.text, part.font, part.maxWidth, part.minimumScale, part.elide);
            // The fitted width is capped at maxWidth only when a limit is set; 0 means unlimited,
            // so the fitted width stands.
            const double width = part.maxWidth > 0 ? std::min(fitted.width, part.maxWidth) : fitted.width;
            // The height is the cap height scaled to a whole line: a cap height of 7.2 gives 7.2 ×
            // 1.2 / 0.72 = 12.
            const double height = QFontMetricsF(fitted.font).capHeight() * lineHeightPerCapHeight;
            placed.push_back({&part, std::move(fitted), width, height});
            break;
        }
        case LabelPart::Kind::symbol: {
            const double side = symbolBoxSide(part.size);
            placed.push_back({&part, {}, side, side});
            break;
        }
        case LabelPart::Kind::dot:
            // A negative diameter measures as zero, so the dot adds no width.
            placed.push_back({&part, {}, std::max(0.0, part.size), std::max(0.0, part.size)});
            break;
        }
    }
    return placed;
}

double gapBefore(const LabelRow& row, const PlacedPart& part, bool first)
{
    // The first part gets no gap. Each later part uses its own spacingBefore, or else the row's
    // spacing.
    return first ? 0 : part.part->spacingBefore.value_or(row.spacing);
}

// Adds the parts and the gaps between them, and takes the tallest part as the height. With the row
// spacing 4, widths 10 and 20 give a total width of 34.
QSizeF totalSize(const LabelRow& row, const std::vector<PlacedPart>& placed)
{
    double width = 0, height = 0;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        width += gapBefore(row, placed[i], i == 0) + placed[i].width;
        height = std::max(height, placed[i].height);
    }
    return {width, height};
}

} // namespace

LabelPart LabelPart::makeText(QString text, QFont font)
{
    LabelPart part;
    part.kind = Kind::text;
    part.text = std::move(text);
    part.font = std::move(font);
    return part;
}

LabelPart LabelPart::makeSymbol(std::string name, double size)
{
    LabelPart part;
    part.kind = Kind::symbol;
    part.symbol = std::move(name);
    part.size = size;
    return part;
}

LabelPart LabelPart::makeDot(double diameter, QColor color)
{
    LabelPart part;
    part.kind = Kind::dot;
    part.size = diameter;
    part.color = color;
    return part;
}

QString labelRowText(const LabelRow& row)
{
    QString text;
    for (const LabelPart& part : row.parts)
        if (part.kind == LabelPart::Kind::text)
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + part.text;
    return text;
}

QSizeF labelRowSize(const LabelRow& row)
{
    return totalSize(row, placeParts(row));
}

void paintLabelRow(QPainter& painter, const LabelRow& row, const QRectF& area, Qt::Alignment alignment)
{
    const std::vector<PlacedPart> placed = placeParts(row);
    const QSizeF size = totalSize(row, placed);
    double x = area.left();
    // AlignRight wins over AlignHCenter, and with neither the row starts at the left edge. A
    // 120-wide row centred in a 100-wide area starts 10 left of the area, and the clip cuts both
    // sides.
    if (alignment & Qt::AlignRight)
        x = area.right() - size.width();
    else if (alignment & Qt::AlignHCenter)
        x = area.left() + (area.width() - size.width()) / 2;
    const double centerY = area.center().y();

    painter.save();
    // Intersecting keeps any clip the caller set. save/restore hands back the painter's font, pen,
    // brush, clip and hints unchanged.
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const PlacedPart& p = placed[i];
        const LabelPart& part = *p.part;
        // x advances by the same gap that totalSize counted, so the painted positions match
        // labelRowSize.
        x += gapBefore(row, p, i == 0);
        const QColor color = part.color.value_or(row.color);
        switch (part.kind) {
        case LabelPart::Kind::text: {
            painter.setFont(p.fitted.font);
            painter.setPen(color);
            // The baseline sits half a cap height below the centre, so capital letters come out
            // vertically centred.
            const double baseline = centerY + QFontMetricsF(p.fitted.font).capHeight() / 2;
            painter.drawText(QPointF(x, baseline), p.fitted.text);
            break;
        }
        case LabelPart::Kind::symbol:
            drawSymbol(painter, QRectF(x, centerY - p.height / 2, p.width, p.height), part.symbol, color);
            break;
        case LabelPart::Kind::dot:
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(QRectF(x, centerY - p.height / 2, p.width, p.height));
            break;
        }
        x += p.width;
    }
    painter.restore();
}

} // namespace quillaro
