/*
 * Paints the background grid of a piano roll, batching each layer's rectangles or lines into one
 * QPainterPath that is filled or stroked once. Row j shows pitches[j] from the top down, rowH
 * high. The width is split into `subdivisions` columns, and every fourth column starts a group.
 * The painter's state is saved and restored around the drawing.
 */
#include "ui/cells/PianoRollGrid.h"

#include "ui/Palette.h"

#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace quillaro {

void drawBatchedPianoRollGrid(QPainter& painter, QSizeF size, std::span<const std::uint8_t> pitches,
                              int subdivisions, double rowH, int activeStep)
{
    const double width = size.width();
    const double height = size.height();
    // An empty size or no pitches draws nothing.
    if (width <= 0 || height <= 0 || pitches.empty())
        return;
    // Fewer than one subdivision counts as one column.
    const int s = std::max(subdivisions, 1);
    const double w = width / s;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    painter.fillRect(QRectF(0, 0, width, height), colors::white(0.015));

    QPainterPath bands;
    // Every fourth column from 0 is shaded; 16 subdivisions shade columns 0, 4, 8 and 12.
    for (int k = 0; k < s; k += 4)
        bands.addRect(QRectF(w * k, 0, w, height));
    painter.fillPath(bands, colors::white(0.028));

    QPainterPath cRows;
    QPainterPath cBandCells;
    for (std::size_t j = 0; j < pitches.size(); ++j) {
        // Rows whose pitch is a multiple of 12 are tinted, and their group columns get a stronger
        // tint.
        if (pitches[j] % 12 != 0)
            continue;
        const double y = rowH * static_cast<double>(j);
        cRows.addRect(QRectF(0, y, width, rowH));
        for (int k = 0; k < s; k += 4)
            cBandCells.addRect(QRectF(w * k, y, w, rowH));
    }
    if (!cRows.isEmpty()) {
        painter.fillPath(cRows, colors::cyan(0.03));
        painter.fillPath(cBandCells, colors::cyan(0.05));
    }

    // A negative or out-of-range step draws no highlight.
    if (activeStep >= 0 && activeStep < s)
        painter.fillRect(QRectF(w * activeStep, 0, w, height), colors::blue(0.26));

    QPainterPath thin;
    // pitches.size() + 1 horizontal lines are drawn, so the top and bottom edges are included.
    for (std::size_t t = 0; t <= pitches.size(); ++t) {
        const double y = rowH * static_cast<double>(t);
        thin.moveTo(0, y);
        thin.lineTo(width, y);
    }
    if (subdivisions >= 2) {
        for (int k = 1; k < s; ++k) {
            // Multiples of 4 are skipped here because the group lines below draw them brighter.
            if (k % 4 == 0)
                continue;
            thin.moveTo(w * k, 0);
            thin.lineTo(w * k, height);
        }
    }
    painter.strokePath(thin, QPen(colors::white(0.16), 0.5));

    QPainterPath groups;
    for (int k = 0; k < s; k += 4) {
        groups.moveTo(w * k, 0);
        groups.lineTo(w * k, height);
    }
    // The right edge is drawn as a group line to close the grid.
    groups.moveTo(width, 0);
    groups.lineTo(width, height);
    painter.strokePath(groups, QPen(colors::white(0.32), 0.5));

    painter.restore();
}

} // namespace quillaro
