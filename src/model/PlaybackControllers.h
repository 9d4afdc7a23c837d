#pragma once

// The process-wide view state of playback that the timeline model core
// touches: the playhead, the horizontal scroll and the visible measure range.
// Main thread only.

#include "core/Published.h"

#include <cstdint>
#include <optional>

namespace quillaro {

class PlayheadController {
public:
    static PlayheadController& shared();

    Published<double> beat{0.0};
    Published<bool> isHovering{false};
    Published<bool> isDragging{false};
    std::optional<double> dragStartBeat;

    // Forward to the scroll controller without announcing anything.
    double scrollOffsetX() const;
    void setScrollOffsetX(double offset);
    std::int64_t scrollTargetIndex() const;
    void setScrollTargetIndex(std::int64_t index);

    // The per-frame move of centre follow: the scroll first, then the beat
    // when it moved by more than 0.0001.
    void updatePlayback(double beat, double scrollOffsetX, std::int64_t scrollTargetIndex);

private:
    PlayheadController() = default;
};

// The horizontal scroll of the timeline. Fields are plain; `changed` is
// announced only for moves above the thresholds below.
class TimelineScrollController {
public:
    static TimelineScrollController& shared();

    double scrollOffsetX = 0;
    std::int64_t scrollTargetIndex = 0;
    double viewportWidth = 800;
    bool isDraggingThumb = false;
    std::int64_t totalMeasuresHint = 4;
    Signal<> changed;

    double offsetX() const { return scrollOffsetX; }
    // Stores moves of more than 0.01 pt and updates the visible range.
    void setOffsetX(double offset);
    std::int64_t targetIndex() const { return scrollTargetIndex; }
    void setTargetIndex(std::int64_t index);
    // Ignores moves of 0.05 pt or less to the same measure.
    void updateScroll(double offsetX, std::int64_t targetIndex);
    // Stores a width changed by more than 0.5 pt and pulls the offset back
    // inside the new scroll range.
    void updateViewportWidth(double width, std::int64_t totalMeasures);

private:
    TimelineScrollController() = default;
    void updateVisibleRange();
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
