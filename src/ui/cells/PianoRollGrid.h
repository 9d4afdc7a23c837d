#pragma once

// The background of a piano roll (one row per pitch, one column per step),
// shared by the melody cells of the timeline and the melody pattern editor.

#include <QPainter>
#include <QSizeF>

#include <cstdint>
#include <span>

namespace quillaro {

// Paints the grid into `painter` over (0, 0, size): a faint background,
// bands on the first step of every group of four, brighter C rows, the
// `activeStep` column (negative: none), thin row and step lines and stronger
// group lines. Row j shows pitches[j] (only the count and which are Cs
// matter). Each layer is one batched path: at most six fills and two strokes
// whatever the number of rows and steps. Nothing is drawn for an empty size
// or no pitches.
void drawBatchedPianoRollGrid(QPainter& painter, QSizeF size, std::span<const std::uint8_t> pitches,
                              int subdivisions, double rowH, int activeStep);

} // namespace quillaro
