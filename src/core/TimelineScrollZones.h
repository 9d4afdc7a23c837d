#pragma once

// Decisions of the horizontal scroll zones of the timeline: which wheel input
// scrolls the timeline by how much, and where a middle-button pan puts the
// scroll. Pure functions; the event filter of the widget layer applies them.

#include <cstdint>
#include <optional>

namespace quillaro {

// The zone marks of a part of the window.
enum class TimelineMouseScrollZoneMode {
    timelineArea,   // clearly horizontal input, or any input with Shift, scrolls
    horizontalOnly, // any input scrolls horizontally
};

struct WheelScrollInput {
    double dx = 0;        // positive: content moves right (towards the song's start)
    double dy = 0;        // positive: content moves down
    bool precise = false; // pixel deltas of a trackpad, not wheel notches
    bool shift = false;
    bool inHorizontalOnlyZone = false;
    bool inTimelineAreaZone = false;
};

/// The scroll delta to add to the timeline's offset, or nothing when the
/// input is passed on (to the window's vertical scrolling).
std::optional<double> wheelScrollDelta(const WheelScrollInput& input);

struct PanScroll {
    double offset = 0;
    std::int64_t targetIndex = 0;
    friend bool operator==(const PanScroll&, const PanScroll&) = default;
};

/// The scroll of a middle-button drag that started at pointer x `startX` with
/// the scroll at `startOffset` and is now at `currentX`: the content follows
/// the pointer, clamped to the scroll range of `measureCount` measures in a
/// viewport `viewportWidth` wide.
PanScroll middleButtonPanScroll(double startOffset, double startX, double currentX, int measureCount,
                                double viewportWidth);

} // namespace quillaro
