#include "model/PlaybackControllers.h"

#include <algorithm>
#include <cmath>

namespace quillaro {

PlayheadController& PlayheadController::shared()
{
    static PlayheadController instance;
    return instance;
}

TimelineScrollController& TimelineScrollController::shared()
{
    static TimelineScrollController instance;
    return instance;
}

TimelineVisibleRangeController& TimelineVisibleRangeController::shared()
{
    static TimelineVisibleRangeController instance;
    return instance;
}

VisibleMeasureRange computeVisibleMeasureRange(double x, double w, std::int64_t n, double header, double measure)
{
    const std::int64_t last = std::max<std::int64_t>(n, 1) - 1;
    const auto first = static_cast<std::int64_t>(std::floor((x - header) / measure));
    const auto lastShown = static_cast<std::int64_t>(std::ceil((x + std::max(w, 300.0) - header) / measure));
    const std::int64_t overscan = TimelineVisibleRangeController::overscanMeasures;
    VisibleMeasureRange range;
    range.start = first - overscan < 0 ? 0 : std::min(first - overscan, last);
    range.end = std::max(range.start, std::min(lastShown + overscan, last));
    return range;
}

void TimelineVisibleRangeController::update(double scrollOffsetX, double viewportWidth, std::int64_t totalMeasures,
                                            double headerWidth, double measureWidth)
{
    const VisibleMeasureRange range =
        computeVisibleMeasureRange(scrollOffsetX, viewportWidth, totalMeasures, headerWidth, measureWidth);
    if (range.start == visibleStart && range.end == visibleEnd)
        return;
    visibleStart = range.start;
    visibleEnd = range.end;
    changed.emit();
}

} // namespace quillaro
