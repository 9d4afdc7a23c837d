#pragma once

// Vertical scrolling of the melody cells: every built cell scrolls its piano
// roll on its own. The registry finds the scrolled grid of a measure (for the
// note drag's edge auto-scroll); the arithmetic of centring a pitch,
// committing a manual scroll and stepping at the edges is here as pure
// functions. All offsets are top offsets: the distance from the content's
// top edge to the top of the visible area.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>

namespace quillaro {

class TimelineModel;

// A widget that shows a taller content scrolled vertically.
class VerticalScrollTarget {
public:
    virtual ~VerticalScrollTarget() = default;
    virtual double scrollTopY() const = 0;
    virtual double scrollContentHeight() const = 0;
    virtual double scrollViewportHeight() const = 0;
    // Scrolls to `y` clamped to the content; the target's own scroll
    // observers run as for any scroll.
    virtual void setScrollTopY(double y) = 0;
    // The pointer in the viewport's coordinates while a button is held over
    // it (also outside it while it holds the mouse), none otherwise.
    virtual std::optional<QPointF> trackedPointer() const = 0;
};

namespace melodyscroll {

inline constexpr double rowHeight = 13;
inline constexpr double edgeZone = 26;

// max(content − viewport, 0).
double maxTopY(double contentHeight, double viewportHeight);
// The offset that puts the centre of `pitch`'s row in the middle of the
// viewport, within 0 … maxTopY. Row r shows topPitch − r; a pitch above the
// top counts as row 0. Rows are `rowH` high.
double centredTopY(int topPitch, int pitch, double viewportHeight, double contentHeight, double rowH = rowHeight);
// The pitch in the middle of the viewport at offset `y` (centre row rounded
// half away from zero), clamped to `lowest` … `highest`.
std::uint8_t centrePitch(double y, double viewportHeight, int topPitch, double rowH = rowHeight, int lowest = 40,
                         int highest = 108);
// The auto-scroll step for a pointer `distanceFromTop` below the top edge of
// a view `height` high (negative above it): negative near the top edge,
// positive near the bottom edge, 0 elsewhere and in views of 20 pt or less.
double edgeScrollStep(double distanceFromTop, double height);

} // namespace melodyscroll

// Finds the scrolled melody grid of a measure. One per process; entries hold
// weak references, are replaced by later registrations and never removed.
class Guitar2ScrollRegistry {
public:
    static Guitar2ScrollRegistry& shared();

    // `view` must be a VerticalScrollTarget.
    void registerScrollView(int measureIndex, QWidget* view);
    // The live registered grid of the measure, or none.
    VerticalScrollTarget* scrollView(int measureIndex) const;

    // The grid's top offset; 0 when none is registered.
    double currentTopY(int measureIndex) const;
    // The auto-scroll step for the pointer held over the measure's grid.
    double edgeScrollDeltaY(int measureIndex) const;
    // Scrolls by `deltaY` (positive towards lower pitches), records the
    // result in the timeline's live offsets and returns the new top offset.
    double scrollBy(int measureIndex, double deltaY, TimelineModel* timeline);

    // True while a note drag auto-scrolls a grid: its scrolls are not
    // committed as manual scrolls.
    bool isAutoScrollingDrag = false;

private:
    std::map<int, QPointer<QWidget>> scrollViews_;
};

} // namespace quillaro
