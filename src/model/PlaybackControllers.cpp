/*
 * Keeps three process-wide controllers for the timeline view in step: the playhead, the horizontal
 * scroll, and the range of measures in view. The playhead reads and writes its scroll values
 * through the scroll controller. Each scroll change is passed on to the visible-range controller,
 * which recomputes which measures, plus an overscan margin, should be built. Each setter emits
 * `changed` only when its value moves by more than a small threshold, which keeps small jitter
 * from triggering redraws.
 */
#include "model/PlaybackControllers.h"

#include "core/SongPositions.h"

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

// The playhead keeps no scroll state of its own; these accessors read and write the shared scroll
// controller's fields without emitting `changed`.
double PlayheadController::scrollOffsetX() const { return TimelineScrollController::shared().scrollOffsetX; }

void PlayheadController::setScrollOffsetX(double offset)
{
    TimelineScrollController::shared().scrollOffsetX = offset;
}

std::int64_t PlayheadController::scrollTargetIndex() const
{
    return TimelineScrollController::shared().scrollTargetIndex;
}

void PlayheadController::setScrollTargetIndex(std::int64_t index)
{
    TimelineScrollController::shared().scrollTargetIndex = index;
}

void PlayheadController::updatePlayback(double newBeat, double offsetX, std::int64_t targetIndex)
{
    TimelineScrollController::shared().updateScroll(offsetX, targetIndex);
    // Beat moves of 0.0001 or less are dropped, so observers are not notified for a still
    // playhead.
    if (std::abs(beat.get() - newBeat) > 0.0001)
        beat.set(newBeat);
}

void TimelineScrollController::updateVisibleRange()
{
    TimelineVisibleRangeController::shared().update(scrollOffsetX, viewportWidth, totalMeasuresHint,
                                                     trackHeaderWidth, singleMeasureWidth);
}

void TimelineScrollController::setOffsetX(double offset)
{
    // The negated test also ignores a NaN offset, because every comparison with NaN is false.
    if (!(std::abs(scrollOffsetX - offset) > 0.01))
        return;
    scrollOffsetX = offset;
    changed.emit();
    updateVisibleRange();
}

void TimelineScrollController::setTargetIndex(std::int64_t index)
{
    if (index == scrollTargetIndex)
        return;
    scrollTargetIndex = index;
    changed.emit();
}

void TimelineScrollController::updateScroll(double offsetX, std::int64_t targetIndex)
{
    // Both values are replaced together as soon as either changes beyond the 0.05 tolerance.
    if (std::abs(scrollOffsetX - offsetX) <= 0.05 && targetIndex == scrollTargetIndex)
        return;
    scrollOffsetX = offsetX;
    scrollTargetIndex = targetIndex;
    changed.emit();
    updateVisibleRange();
}

void TimelineScrollController::updateViewportWidth(double width, std::int64_t totalMeasures)
{
    const double w = std::max(width, 1.0);
    totalMeasuresHint = std::max<std::int64_t>(totalMeasures, 4);
    // The widest scroll is every measure plus the header and 60 px of slack, minus the viewport.
    // For example, 8 measures of 200 with a 100 header in an 800 viewport gives at most 960.
    const double maximum = std::max(
        0.0, static_cast<double>(totalMeasuresHint) * singleMeasureWidth + trackHeaderWidth + 60 - w);
    const double clamped = std::min(maximum, scrollOffsetX);
    if (std::abs(viewportWidth - w) > 0.5) {
        viewportWidth = w;
        if (std::abs(scrollOffsetX - clamped) > 0.5)
            scrollOffsetX = clamped;
        changed.emit();
    } else if (std::abs(scrollOffsetX - clamped) > 0.5) {
        viewportWidth = w;
        scrollOffsetX = clamped;
        changed.emit();
    }
    updateVisibleRange();
}

// For example, x 0, w 800, header 100 and measure 200 give first floor(-0.5) = -1 and lastShown
// ceil(3.5) = 4. The overscan is added on both sides, the range is clamped to 0...n-1, and end
// never falls below start.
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
