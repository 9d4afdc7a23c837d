/*
 * Maps between scroll offsets, beats and measure columns, always bounded by
 * maxTimelineScrollOffset. When the content fits in the viewport, each function here gives 0.
 */
#include "core/TimelineScrollGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillaro {

double maxTimelineScrollOffset(int measureCount, double viewportWidth)
{
    return std::max(0.0, totalTimelineContentWidth(measureCount) - viewportWidth);
}

std::int64_t lastTimelineColumn(int measureCount) { return std::max(measureCount, 4) - 1; }

std::int64_t scrollTargetIndex(double offset, double maxScroll, std::int64_t lastColumn)
{
    const double ratio = maxScroll > 0 ? offset / maxScroll : 0;
    // For example, offset 150 of 600 with last column 7 gives 0.25 × 7 = 1.75, which rounds to 2.
    const double index = std::round(ratio * static_cast<double>(lastColumn));
    if (!(index > 0)) // also NaN
        return 0;
    // This comparison also catches +infinity before the cast.
    return index >= static_cast<double>(lastColumn) ? lastColumn : static_cast<std::int64_t>(index);
}

double centerFollowOffset(const SongPositions& positions, double beat, double viewportWidth)
{
    const double maxScroll = maxTimelineScrollOffset(positions.count(), viewportWidth);
    if (!(maxScroll > 0))
        return 0;
    const double x = positions.editContentX(beat) -
                     std::max(viewportWidth, minimumCountedViewportWidth) / 2;
    return std::clamp(x, 0.0, maxScroll);
}

double gpuCenterFollowOffset(double beat, double maxScroll, double viewportWidth)
{
    if (!(maxScroll > 0))
        return 0;
    const double x = gpuContentX(beat) - std::max(viewportWidth, minimumCountedViewportWidth) / 2;
    return std::clamp(x, 0.0, maxScroll);
}

double scrollOffsetForMeasure(std::int64_t index, int measureCount, double viewportWidth)
{
    const std::int64_t last = lastTimelineColumn(measureCount);
    const std::int64_t i = std::clamp<std::int64_t>(index, 0, last);
    const double maxScroll = maxTimelineScrollOffset(measureCount, viewportWidth);
    // The ends are handled separately so that the last column scrolls fully to the end even when i
    // × 252 falls short of the maximum; a middle column such as i = 2 gives min(maximum, 504).
    if (i == last)
        return maxScroll;
    if (i == 0)
        return 0;
    return std::min(maxScroll, static_cast<double>(i) * singleMeasureWidth);
}

} // namespace quillaro
