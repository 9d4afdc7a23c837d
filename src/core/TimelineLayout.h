#pragma once

// Fixed geometry of the timeline view: column widths, lane heights and the
// measure columns a strip builds for a visible range. Points throughout; the
// header and measure widths and the content width are in SongPositions.h.

#include <cstdint>

#include "core/SongPositions.h"

namespace quillaro::timeline_layout {

inline constexpr double headerWidth = trackHeaderWidth;   // 228
inline constexpr double openMuteColWidth = 32;
inline constexpr double fretColWidth = 44;                // handed on as the step width
inline constexpr double col0Width = openMuteColWidth + fretColWidth;   // 76
inline constexpr double measureWidth = singleMeasureWidth;             // 252 = col0 + 4 steps
inline constexpr double rulerHeight = 26;
inline constexpr double rulerLaneGap = 1;
inline constexpr double laneGap = 2;
inline constexpr double areaExtraHeight = 35;     // area height = lanes + 35
inline constexpr double playheadExtraHeight = 28; // playhead height = lanes + 28
inline constexpr double compactLaneMaxHeight = 120;

/// Lane height by track index: 164, 252, 114, 108, then 100.
double trackHeight(std::int64_t trackIndex);
/// Sum over the tracks of (lane height + gap).
double totalTimelineHeight(std::int64_t trackCount);
/// A lane of at most 120 points uses the compact header sizes.
bool isCompactLane(double laneHeight);
/// max(4, measures): placeholder columns fill a short song up to four.
std::int64_t measureColumnCount(std::int64_t measureCount);
/// Top of lane i inside the lanes container (below the ruler row).
double laneTop(std::int64_t trackIndex);

/// The kind of measure cell a lane shows, by its track index.
enum class LaneKind { chordPositions, melody, rhythmGuitar, percussion };
LaneKind laneKind(std::int64_t trackIndex);

/// The columns a strip builds: cells for first…last, transparent space for
/// the others, so the strip always spans every column.
struct BuiltColumns {
    std::int64_t first = 0;
    std::int64_t last = 0;
    double leadingWidth = 0;  // first × column width
    double trailingWidth = 0; // (columns − 1 − last) × column width
    double totalWidth = 0;    // columns × column width
    friend bool operator==(const BuiltColumns&, const BuiltColumns&) = default;
};

/// The published visible range clamped to the columns of a song of
/// `measureCount` measures: the start into 0…last column, the end at most the
/// last column and at least the start.
BuiltColumns builtColumns(std::int64_t visibleStart, std::int64_t visibleEnd, std::int64_t measureCount,
                          double columnWidth);

/// Content x of the playhead at beat `localBeat` of measure `index`: every
/// column is 252 points whatever the measure's length.
double playheadContentX(std::int64_t index, double localBeat);

} // namespace quillaro::timeline_layout
