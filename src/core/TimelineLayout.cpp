/*
 * Pure geometry computed from a track index or a measure count. Lane heights and tops stack
 * downwards from the ruler, and a song always has at least four measure columns.
 */
#include "core/TimelineLayout.h"

#include <algorithm>

namespace quillaro::timeline_layout {

double trackHeight(std::int64_t trackIndex)
{
    switch (trackIndex) {
    case 0: return 164;
    case 1: return 252;
    case 2: return 114;
    case 3: return 108;
    default: return 100;
    }
}

double totalTimelineHeight(std::int64_t trackCount)
{
    // Every lane adds its gap, the last lane included: two tracks give (164 + 2) + (252 + 2) =
    // 420, and a count of 0 or less gives 0.
    double total = 0;
    for (std::int64_t i = 0; i < trackCount; ++i)
        total += trackHeight(i) + laneGap;
    return total;
}

bool isCompactLane(double laneHeight) { return laneHeight <= compactLaneMaxHeight; }

std::int64_t measureColumnCount(std::int64_t measureCount) { return std::max<std::int64_t>(measureCount, 4); }

double laneTop(std::int64_t trackIndex)
{
    // A negative index counts as 0; lane 1 starts at 26 + 1 + 166 = 193.
    return rulerHeight + rulerLaneGap + totalTimelineHeight(std::max<std::int64_t>(trackIndex, 0));
}

LaneKind laneKind(std::int64_t trackIndex)
{
    switch (trackIndex) {
    case 0: return LaneKind::chordPositions;
    case 1: return LaneKind::melody;
    case 2: return LaneKind::rhythmGuitar;
    // Index 3 and above, and any negative index, show percussion.
    default: return LaneKind::percussion;
    }
}

BuiltColumns builtColumns(std::int64_t visibleStart, std::int64_t visibleEnd, std::int64_t measureCount,
                          double columnWidth)
{
    const std::int64_t columns = measureColumnCount(measureCount);
    const std::int64_t lastColumn = columns - 1;
    BuiltColumns built;
    // lastColumn is at least 3, so the clamp range is never empty. With 2 measures (4 columns),
    // start 5 and end 9 give first = last = 3, a leading width of 3 columns and a trailing width
    // of 0.
    built.first = std::clamp<std::int64_t>(visibleStart, 0, lastColumn);
    built.last = std::max(built.first, std::min(visibleEnd, lastColumn));
    built.leadingWidth = static_cast<double>(built.first) * columnWidth;
    built.trailingWidth = static_cast<double>(lastColumn - built.last) * columnWidth;
    built.totalWidth = static_cast<double>(columns) * columnWidth;
    return built;
}

double playheadContentX(std::int64_t index, double localBeat)
{
    return headerWidth + measureWidth * static_cast<double>(index) + beatWidth * localBeat;
}

} // namespace quillaro::timeline_layout
