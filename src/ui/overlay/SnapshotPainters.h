#pragma once

// Painters of the playback overlay's picture. Each is a stateless function of
// its measure (or the snapshot) and its geometry that draws into a QPainter in
// points, y downward; none reads a screen or a model, so tiles can be painted
// off the GUI thread. Fonts assume a device of 72 dots per inch (pictureFont).

#include "core/SnapshotLayout.h"

#include <QPainter>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

namespace quillaro {

struct MeasureBlock;
struct TimelineSnapshot;

namespace snapshot_paint {

inline constexpr double openMuteWidth = 32;
inline constexpr double col0Width = 76;
inline constexpr double stepColWidth = 44;

// ---- Cells, normal layout (a whole measure 252 points wide) ----

// (x, y) is the cell's top-left corner, W its width, H its height.
void drawGuitar1Cell(QPainter& p, const MeasureBlock& block, double x, double y, double W, double openMuteW, double H);
void drawGuitar2Cell(QPainter& p, const MeasureBlock& block, std::uint8_t targetPitch,
                     std::optional<double> liveScrollY, double x, double y, double W, double col0W, double stepColW,
                     double H);
void drawSyncRhythmCell(QPainter& p, const MeasureBlock& block, const QString& patternName, double x, double y,
                        double W, double col0W, double stepColW, double H);
void drawPercussionCell(QPainter& p, const MeasureBlock& block, const QString& kitName, const QString& patternName,
                        double x, double y, double W, double col0W, double stepColW, double H);

/// The pitch rows a normal melody cell draws: its roll from `top` down, the
/// clamped scroll and the first and last row drawn.
struct MelodyScroll {
    int top = 108;
    int bottom = 40;
    double scroll = 0;
    int firstRow = 0;
    int lastRow = 0;
};
MelodyScroll melodyScroll(const MeasureBlock& block, std::uint8_t targetPitch, std::optional<double> liveScrollY,
                          double H);

// ---- Cells, folded layout (a measure as wide as it lasts) ----

void drawFoldedGuitar1Cell(QPainter& p, const MeasureBlock& block, double x, double y, double cw, double openMuteW,
                           double H);
void drawFoldedGuitar2Cell(QPainter& p, const MeasureBlock& block, const snapshot::PitchWindow& window, double x,
                           double y, double cw, double ppb, double H);
void drawFoldedSyncRhythmCell(QPainter& p, const MeasureBlock& block, const QString& patternName, double x, double y,
                              double cw, double ppb, double H);
void drawFoldedPercussionCell(QPainter& p, const MeasureBlock& block, const QString& kitName, double x, double y,
                              double cw, double ppb, double H);

// ---- Tiles ----

/// The header column: the ruler title and one block of track controls per row.
void paintHeaderTile(QPainter& p, const TimelineSnapshot& snapshot);
/// The folded layout's legend column naming the rows of each lane.
void paintLegendTile(QPainter& p, const TimelineSnapshot& snapshot);
/// The measure columns of a tile, in the tile's own coordinates (x from its
/// left edge): ruler cells, row backgrounds, cells and outlines.
void paintMeasureTile(QPainter& p, const TimelineSnapshot& snapshot, const snapshot::TileSpan& tile);

/// The playhead sprite, 24 points wide and `height` high, its line centred
/// at x 12.
void paintPlayheadSprite(QPainter& p, double height);

} // namespace snapshot_paint
} // namespace quillaro
