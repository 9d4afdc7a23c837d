/*
 * Turns wheel input and middle-button drags into timeline scroll offsets. Wheel deltas are
 * negated, so a positive dx (content moving right) lowers the offset.
 */
#include "core/TimelineScrollZones.h"

#include "core/TimelineScrollGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillaro {

namespace {

constexpr double deadband = 0.01;
constexpr double laneMinimumDx = 0.5;
constexpr double laneVerticalBias = 1.15;

// When both axes are equally large, dx is chosen.
double dominantDelta(double dx, double dy) { return std::abs(dy) <= std::abs(dx) ? dx : dy; }

} // namespace

std::optional<double> wheelScrollDelta(const WheelScrollInput& in)
{
    if (!std::isfinite(in.dx) || !std::isfinite(in.dy))
        return std::nullopt;
    const double dominant = dominantDelta(in.dx, in.dy);
    if (in.inHorizontalOnlyZone) {
        if (std::abs(dominant) <= deadband)
            return std::nullopt;
        // Notch deltas are scaled by 24 and trackpad pixel deltas by 1.25.
        return dominant * (in.precise ? -1.25 : -24);
    }
    if (!in.inTimelineAreaZone)
        return std::nullopt;
    if (in.shift) {
        if (std::abs(dominant) <= deadband)
            return std::nullopt;
        return dominant * (in.precise ? -1.35 : -26);
    }
    // Without Shift, only clearly horizontal input scrolls: dx 10 with dy 8 scrolls because 1.15 ×
    // 8 = 9.2 < 10, but dy 9 gives 10.35 and is passed on.
    if (std::abs(in.dx) <= laneMinimumDx || laneVerticalBias * std::abs(in.dy) >= std::abs(in.dx))
        return std::nullopt;
    return in.dx * (in.precise ? -1.25 : -24);
}

PanScroll middleButtonPanScroll(double startOffset, double startX, double currentX, int measureCount,
                                double viewportWidth)
{
    const double maxScroll = maxTimelineScrollOffset(measureCount, viewportWidth);
    PanScroll pan;
    // Dragging left makes startX − currentX positive, so the offset grows. std::clamp returns a
    // NaN unchanged, which is why the check below is needed.
    pan.offset = std::clamp(startOffset + (startX - currentX), 0.0, maxScroll);
    if (std::isnan(pan.offset))
        pan.offset = 0;
    pan.targetIndex = scrollTargetIndex(pan.offset, maxScroll, lastTimelineColumn(measureCount));
    return pan;
}

} // namespace quillaro
