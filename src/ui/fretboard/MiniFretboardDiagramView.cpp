/*
 * Paints compact chord diagrams. miniDiagramWindow chooses the frets shown;
 * paintMiniFretboardDiagram draws the header of fret numbers, the grid, and for each string an
 * open/muted mark, the string line and a dot carrying the note name, all inside a clipped rounded
 * rectangle. MiniFretboardDiagramView paints its one candidate over its whole rect. The painting
 * is a free function, so it works with any painter and rectangle.
 */
#include "ui/fretboard/MiniFretboardDiagramView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "core/FretboardTheory.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/fretboard/FretboardPainting.h"

namespace quillaro {

namespace {

using M = MiniDiagramMetrics;
constexpr int stringCount = FretboardTheory::stringCount;
constexpr int minimumWindow = 4;
constexpr double cornerRadius = 5;
constexpr double dotDiameter = 12.5;

} // namespace

MiniDiagramWindow miniDiagramWindow(std::span<const int> frets)
{
    // Only the first six entries count; a shorter span is read as far as it goes.
    const auto six = frets.first(std::min<std::size_t>(frets.size(), stringCount));
    int lowest = 0;
    int highest = 0;
    for (int f : six) {
        if (f <= 0)
            continue;
        // 0 stands for "none seen yet", which works because only positive frets get here.
        lowest = lowest == 0 ? f : std::min(lowest, f);
        highest = std::max(highest, f);
    }
    // With no fretted string (all open, muted or missing) the default window is used: from fret 1,
    // four wide.
    if (highest == 0)
        return {};
    // Examples: highest 3 gives start 1 and width 4. Frets 5…7 give start 5 and width max(4, 3) =
    // 4. Frets 3…8 give start 3 and width 6, so every dot fits.
    const int start = highest <= minimumWindow ? 1 : lowest;
    return {start, std::max(minimumWindow, highest - start + 1)};
}

void paintMiniFretboardDiagram(QPainter& painter, const QRectF& rect, const ChordVoicingCandidate& candidate,
                               bool isSelected)
{
    auto frets = candidate.frets;
    // Padding with −1 (muted) lets the row loop index all six strings; a longer list is cut to
    // six.
    frets.resize(stringCount, -1);
    const MiniDiagramWindow window = miniDiagramWindow(frets);
    const int n = window.fretCount;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(rect, cornerRadius, cornerRadius);
    // The clip rounds the corners of the square fills below; after the translate, every coordinate
    // is relative to the rect's top-left.
    painter.setClipPath(outline);
    painter.translate(rect.topLeft());
    const double W = rect.width();
    // n is at least 4, so this never divides by zero. Example: W = 154 gives (154 − 18) / 4 = 34
    // per column.
    const double cellWidth = std::max(0.0, W - M::openColWidth) / n;

    // Header: "O/X" and the window's fret numbers.
    painter.fillRect(QRectF(0, 0, W, M::headerHeight), colors::black(0.45));
    painter.setPen(colors::cyan(0.85));
    painter.setFont(systemFont(7.5, FontWeight::bold, FontDesign::monospaced));
    painter.drawText(QRectF(0, 0, M::openColWidth, M::headerHeight), Qt::AlignCenter, QStringLiteral("O/X"));
    painter.setFont(systemFont(9, FontWeight::bold, FontDesign::monospaced));
    for (int c = 0; c < n; ++c) {
        // Orange on the first number marks a window that does not start at the nut.
        const bool accent = c == 0 && window.startFret >= 2;
        painter.setPen(accent ? colors::orange() : colors::white(0.75));
        painter.drawText(QRectF(M::openColWidth + cellWidth * c, 0, cellWidth, M::headerHeight), Qt::AlignCenter,
                         QString::number(window.startFret + c));
    }

    // Grid: background and fret lines.
    const double gridTop = M::headerHeight;
    const double gridHeight = 6 * M::rowHeight;
    painter.fillRect(QRectF(0, gridTop, W, gridHeight), colors::srgb(0.11, 0.10, 0.13));
    // A thick, bright line stands for the nut when the window starts at fret 1; otherwise a thin,
    // dim line is drawn.
    if (window.startFret == 1)
        painter.fillRect(QRectF(M::openColWidth, gridTop, 2.5, gridHeight), colors::white(0.75));
    else
        painter.fillRect(QRectF(M::openColWidth, gridTop, 1, gridHeight), colors::white(0.28));
    // Each line sits 1 pt left of its column boundary, so the last one (c == n) stays inside the
    // right edge.
    for (int c = 1; c <= n; ++c)
        painter.fillRect(QRectF(M::openColWidth + cellWidth * c - 1, gridTop, 1, gridHeight), colors::white(0.18));

    // String rows, high E on top.
    const QFont markFont = systemFont(8.5, FontWeight::black);
    const QFont fretMarkFont = systemFont(7, FontWeight::bold);
    const QFont noteFont = systemFont(6.5, FontWeight::black);
    for (int s = stringCount - 1; s >= 0; --s) {
        const int f = frets[std::size_t(s)];
        // String 5 gets row 0 and string 0 gets row 5.
        const double top = gridTop + (stringCount - 1 - s) * M::rowHeight;
        const double centerY = top + M::rowHeight / 2;
        const QRectF markCell(0, top, M::openColWidth, M::rowHeight);
        painter.fillRect(markCell, colors::black(0.32));
        if (f == 0)
            drawCenteredText(painter, markCell.center(), QStringLiteral("○"), markFont, colors::green());
        else if (f < 0)
            drawCenteredText(painter, markCell.center(), QStringLiteral("✕"), markFont, colors::red(0.9));
        else
            drawCenteredText(painter, markCell.center(), QStringLiteral("–"), fretMarkFont, colors::white(0.2));

        // Lower string indices are thicker: string 5 is 0.7 pt and string 0 is 1.95 pt.
        const double thickness = (5 - s) * 0.25 + 0.7;
        painter.fillRect(QRectF(M::openColWidth, centerY - thickness / 2, W - M::openColWidth, thickness),
                         colors::srgb(0.72, 0.64, 0.48, f < 0 ? 0.22 : 0.65));

        const int column = f - window.startFret;
        // Skips open and muted strings and any fret that falls outside the window.
        if (f <= 0 || column < 0 || column >= n)
            continue;
        const QPointF center(M::openColWidth + cellWidth * (column + 0.5), centerY);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors::black(0.5));
        // A shadow 0.5 pt lower and 0.5 pt larger in radius, under the coloured dot.
        painter.drawEllipse(center + QPointF(0, 0.5), dotDiameter / 2 + 0.5, dotDiameter / 2 + 0.5);
        painter.setBrush(isSelected ? colors::orange() : colors::srgb(0.16, 0.56, 0.88));
        painter.drawEllipse(center, dotDiameter / 2, dotDiameter / 2);
        const auto note = FretboardTheory::noteFor(s, f);
        // No label is drawn when noteFor gives no note.
        if (note)
            drawCenteredText(painter, center, QString::fromStdString(FretboardTheory::pitchClassName(*note)),
                             noteFont, Qt::white);
    }
    // Restoring first drops the clip, so the outline stroke, which straddles the path, is not half
    // cut away.
    painter.restore();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors::white(0.14), 0.7));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

MiniFretboardDiagramView::MiniFretboardDiagramView(ChordVoicingCandidate candidate, bool isSelected, QWidget* parent)
    : QWidget(parent), candidate_(std::move(candidate)), isSelected_(isSelected)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MiniFretboardDiagramView::sizeHint() const
{
    // The height is fixed at 98 to match the metrics; 154 is only the preferred width, as the
    // policy lets it widen.
    return {154, int(M::height)};
}

void MiniFretboardDiagramView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintMiniFretboardDiagram(painter, QRectF(rect()), candidate_, isSelected_);
}

} // namespace quillaro
