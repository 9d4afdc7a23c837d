/*
 * Computes the geometry of a snapshot view of the timeline: track rows below the ruler, columns
 * sized by each measure's length divisor, tiles grouping columns up to a maximum width, clamped
 * loop columns, ruler labels, and a folded melody lane's pitch window. layoutFor builds rows,
 * columns and tiles in that order, and tilesBetween then picks the tiles a visible range touches.
 */
#include "core/SnapshotLayout.h"

#include "core/MeasureBlock.h"
#include "core/TimelineLayout.h"

#include <algorithm>
#include <cmath>

namespace quillaro::snapshot {

Rows rowsFor(std::size_t trackCount)
{
    Rows rows;
    // Rows start one unit below the ruler and are spaced by height plus two; for example, heights
    // 60 and 80 give origins rulerHeight+1 and rulerHeight+63.
    double y = rulerHeight + 1;
    for (std::size_t i = 0; i < trackCount; ++i) {
        const double h = timeline_layout::trackHeight(static_cast<std::int64_t>(i));
        rows.heights.push_back(h);
        rows.origins.push_back(y);
        y += h + 2;
    }
    rows.totalHeight = trackCount == 0 ? minimumHeight : std::max(minimumHeight, y + 8);
    return rows;
}

double Layout::maxScrollOffsetX(double viewportWidth) const
{
    return std::max(0.0, totalWidth + scrollSlack - std::max(viewportWidth, 1.0));
}

std::pair<std::size_t, std::size_t> Layout::tilesBetween(double left, double right) const
{
    // Tiles are sorted by x and do not overlap.
    auto first = std::partition_point(tiles.begin(), tiles.end(),
                                      [&](const TileSpan& t) { return t.x + t.width <= left; });
    // A tile counts as visible when it overlaps [left, right), so one ending exactly at left or
    // starting exactly at right is excluded.
    auto last = std::partition_point(first, tiles.end(), [&](const TileSpan& t) { return t.x < right; });
    return {static_cast<std::size_t>(first - tiles.begin()), static_cast<std::size_t>(last - tiles.begin())};
}

Layout layoutFor(std::span<const int> divisors, std::size_t trackCount)
{
    Layout layout;
    layout.rows = rowsFor(trackCount);
    layout.folded = std::any_of(divisors.begin(), divisors.end(), [](int d) { return d > 1; });
    layout.headerWidth = layout.folded ? foldedHeaderWidth : normalHeaderWidth;
    const std::size_t columnCount = std::max<std::size_t>(divisors.size(), 4);
    double x = layout.headerWidth;
    for (std::size_t i = 0; i < columnCount; ++i) {
        Column column;
        column.isMeasure = i < divisors.size();
        // Divisors are clamped to 1...5 and divide measureWidth, so divisor 4 gives a
        // quarter-width column.
        column.divisor = column.isMeasure ? std::clamp(divisors[i], 1, 5) : 1;
        column.width = measureWidth / column.divisor;
        column.x = x;
        x += column.width;
        layout.columns.push_back(column);
    }
    layout.totalWidth = x;
    // A tile takes its first column unconditionally, then more while the sum
    // stays within 1008 (exactly four whole columns in the normal layout).
    std::size_t i = 0;
    while (i < columnCount) {
        TileSpan tile{i, i + 1, layout.columns[i].x, layout.columns[i].width};
        while (tile.endColumn < columnCount && tile.width + layout.columns[tile.endColumn].width <= maxTileWidth + 1e-9)
            tile.width += layout.columns[tile.endColumn++].width;
        layout.tiles.push_back(tile);
        i = tile.endColumn;
    }
    return layout;
}

LoopColumns loopColumnsFor(bool enabled, std::int64_t loopStart, std::int64_t loopEnd, std::size_t measureCount)
{
    LoopColumns loop;
    if (!enabled || measureCount == 0)
        return loop;
    const auto last = static_cast<std::int64_t>(measureCount) - 1;
    // A negative start becomes 0 and an end before the start becomes the start; for example, start
    // 5 and end 2 over 4 measures give columns 3 to 3.
    const std::int64_t s = loopStart < 0 ? 0 : std::min(last, loopStart);
    loop.start = s;
    loop.end = std::max(s, std::min(last, loopEnd));
    return loop;
}

RulerLabel normalRulerLabel(std::int64_t column, bool inLoop)
{
    const std::string n = std::to_string(column + 1);
    return {(inLoop ? "🔂 小節 " : "小節 ") + n, 11, true, inLoop ? RulerTint::orange : RulerTint::white};
}

RulerLabel foldedRulerLabel(std::int64_t column, double width, int divisor, bool inLoop)
{
    const std::string n = std::to_string(column + 1);
    const std::string d = std::to_string(divisor);
    RulerLabel label;
    label.tint = inLoop ? RulerTint::orange : divisor >= 2 ? RulerTint::yellow : RulerTint::white;
    // There are three label forms by column width, with shrinking text and font; for example,
    // column 2 with divisor 3 at width 50 reads "3 1/3".
    if (width >= 115) {
        label.text = (inLoop ? "🔂 小節 " : "小節 ") + n + (divisor >= 2 ? " [1/" + d + "]" : "");
        label.fontSize = 10.5;
        label.leftAligned = true;
    } else if (width >= 62) {
        label.text = divisor >= 2 ? n + " (1/" + d + ")" : "小節" + n;
        label.fontSize = 9;
        label.leftAligned = false;
    } else {
        label.text = n + " 1/" + d;
        label.fontSize = 8;
        label.leftAligned = false;
    }
    return label;
}

PitchWindow foldedPitchWindow(std::span<const MeasureBlock* const> measures, double trackHeight, int displayPitch)
{
    // The lane is the track height minus 18, at least 20, with one pitch row per 13 units; for
    // example, height 100 gives lane 82 and 6 rows.
    const double lane = std::max(trackHeight - 18, 20.0);
    const int n = std::max(1, static_cast<int>(std::floor(lane / 13)));
    std::optional<int> lo, hi;
    for (const MeasureBlock* block : measures) {
        const double steps = std::clamp<std::int64_t>(block->guitar2Subdivisions, 2, 32);
        // A note counts only if its start beat (stepIndex × 4 ÷ steps) lies before the measure's
        // sounding length; for example, 8 steps with divisor 2 keeps steps 0 to 3.
        const double sounding = 4.0 / block->clampedLengthDivisor() - 0.0001;
        for (const auto& note : block->guitar2Notes) {
            if (static_cast<double>(note.stepIndex) * 4 / steps >= sounding)
                continue;
            lo = std::min<int>(lo.value_or(note.note), note.note);
            hi = std::max<int>(hi.value_or(note.note), note.note);
        }
    }
    int top = 0;
    int bottom = 0;
    bool keepInBounds = true;
    if (lo) {
        // Spare rows are split around a narrow span, with the odd one on top; for example, notes
        // 60 to 62 in 6 rows give top 64 and bottom 59.
        if (*hi - *lo < n) {
            const int spare = n - (*hi - *lo + 1);
            const int half = spare / 2;
            top = *hi + (spare - half);
            bottom = *lo - half;
        } else {
            top = std::min(*hi + 1, 127);
            bottom = std::max(*lo - 1, 0);
            keepInBounds = false;
        }
    } else {
        std::optional<int> low, high;
        for (const MeasureBlock* block : measures)
            for (std::uint8_t note : block->guitarNotes) {
                low = std::min<int>(low.value_or(note), note);
                high = std::max<int>(high.value_or(note), note);
            }
        // Without counted Guitar2 notes, the window centres on the guitar notes' midpoint or on
        // displayPitch, spanning exactly n pitches.
        const int centre = low ? (*low + *high) / 2 : displayPitch;
        top = centre + n - n / 2 - 1;
        bottom = centre - n / 2;
    }
    // A window crossing 0 or 127 slides back inside, keeping n rows; for example, n 6 with bottom
    // −2 becomes 0 to 5.
    if (keepInBounds) {
        if (bottom < 0) {
            top = std::min(n - 1, 127);
            bottom = 0;
        } else if (top > 127) {
            top = 127;
            bottom = std::max(0, 128 - n);
        }
    }
    return {top, bottom, lane / std::max(1, top - bottom + 1)};
}

} // namespace quillaro::snapshot
