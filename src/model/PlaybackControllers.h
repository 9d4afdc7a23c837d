#pragma once

// The process-wide view state of playback that the timeline model core
// touches: the playhead, the horizontal scroll and the visible measure range.
// Main thread only.

#include "core/Published.h"

#include <cstdint>

namespace quillaro {

class PlayheadController {
public:
    static PlayheadController& shared();

    Published<double> beat{0.0};

private:
    PlayheadController() = default;
};

class TimelineScrollController {
public:
    static TimelineScrollController& shared();

    double scrollOffsetX = 0;
    std::int64_t scrollTargetIndex = 0;
    double viewportWidth = 800;
    std::int64_t totalMeasuresHint = 4;

private:
    TimelineScrollController() = default;
};

struct VisibleMeasureRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const VisibleMeasureRange&, const VisibleMeasureRange&) = default;
};

// The measure columns the timeline builds for a scroll offset x, a viewport
// width w and n measure columns: the columns on screen plus two on each side.
VisibleMeasureRange computeVisibleMeasureRange(double scrollOffsetX, double viewportWidth,
                                               std::int64_t totalMeasures, double headerWidth,
                                               double measureWidth);

class TimelineVisibleRangeController {
public:
    static TimelineVisibleRangeController& shared();

    static constexpr std::int64_t overscanMeasures = 2;

    std::int64_t visibleStart = 0;
    std::int64_t visibleEnd = 10;
    // Announced when the range moved.
    Signal<> changed;

    void update(double scrollOffsetX, double viewportWidth, std::int64_t totalMeasures, double headerWidth,
                double measureWidth);

private:
    TimelineVisibleRangeController() = default;
};

} // namespace quillaro
