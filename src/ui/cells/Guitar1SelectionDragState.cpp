/*
 * Works out how a dot drag in the chord grid moves the selected dots and which fret window the
 * grid shows meanwhile. The pointer's window slot and the scroll window's base fret give a raw
 * fret delta, which is clamped so that every usable moving dot stays within the fret and string
 * limits. stepScrollWindow moves that window by one fret when an edge is held, then recomputes.
 * reset clears the gesture between drags.
 */
#include "ui/cells/Guitar1SelectionDragState.h"

#include <algorithm>
#include <climits>

namespace quillaro {

namespace {

// The start frets of the moving strings that exist in the start frets.
std::vector<std::pair<int, int>> usableMovingStrings(const Guitar1SelectionDragState& s)
{
    std::vector<std::pair<int, int>> usable; // string, start fret
    for (int string : s.movingStrings)
        if (string >= 0 && std::size_t(string) < s.dragStartFrets.size())
            usable.emplace_back(string, s.dragStartFrets[std::size_t(string)]);
    return usable;
}

// Returns 0 when the bounds cross, as when the dots span more frets than the range allows.
int clampedOrZero(int value, int low, int high)
{
    return high < low ? 0 : std::clamp(value, low, high);
}

} // namespace

void Guitar1SelectionDragState::recomputeLiveDeltas()
{
    if (movingStrings.empty())
        return;
    const auto usable = usableMovingStrings(*this);
    // The fret under the pointer minus the anchor dot's start fret; a window at 2 with slot 3 over
    // an anchor at 4 gives 1.
    const int rawFretDelta = scrollWindowBaseFret + lastClampedSlot - anchorStartFret;

    int fretLow = INT_MIN, fretHigh = INT_MAX, stringLow = INT_MIN, stringHigh = INT_MAX;
    // Intersects each dot's allowed shift; dots at frets 3 and 5 with limits 0 to 12 give −3 to 7.
    for (const auto& [string, fret] : usable) {
        fretLow = std::max(fretLow, lowestFret - fret);
        fretHigh = std::min(fretHigh, highestFret - fret);
        stringLow = std::max(stringLow, -string);
        stringHigh = std::min(stringHigh, highestString - string);
    }
    const int fretDelta = usable.empty() ? 0 : clampedOrZero(rawFretDelta, fretLow, fretHigh);
    const int stringDelta = usable.empty() ? 0 : clampedOrZero(lastRawStringDelta, stringLow, stringHigh);
    liveFretDelta = fretDelta;
    liveStringDelta = stringDelta;

    std::optional<int> lo, hi;
    for (const auto& [string, fret] : usable) {
        const int moved = std::clamp(fret + fretDelta, lowestFret, highestFret);
        lo = lo ? std::min(*lo, moved) : moved;
        hi = hi ? std::max(*hi, moved) : moved;
    }
    // Scrolls just enough to show the moved dots; with lastSlot 4, base 0 and a dot moved to 7,
    // the window starts at 3.
    int base = scrollWindowBaseFret;
    if (lo && *lo < scrollWindowBaseFret)
        base = std::clamp(*lo, lowestFret, highestBaseFret);
    else if (hi && *hi > scrollWindowBaseFret + lastSlot)
        base = std::min(std::max(*hi, lastSlot + 1) - lastSlot, highestBaseFret);
    liveDisplayBaseFret = base;
}

void Guitar1SelectionDragState::stepScrollWindow(int step)
{
    if (step != 0) {
        // Moves one fret per call, whatever the size of step.
        const int stepped = std::clamp(scrollWindowBaseFret + (step < 0 ? -1 : 1), lowestFret, highestBaseFret);
        const auto usable = usableMovingStrings(*this);
        int next = stepped;
        if (step < 0) {
            int lowest = lowestFret;
            if (!usable.empty())
                lowest = std::min_element(usable.begin(), usable.end(),
                                          [](auto a, auto b) { return a.second < b.second; })->second;
            // Stops the window where the lowest dot would land below fret 1.
            const int lowerBound = std::max(anchorStartFret - lowest + 1 - lastClampedSlot, lowestFret);
            next = std::max(stepped, lowerBound);
        } else {
            int highest = highestFret;
            if (!usable.empty())
                highest = std::max_element(usable.begin(), usable.end(),
                                           [](auto a, auto b) { return a.second < b.second; })->second;
            // Stops the window where the highest dot would pass highestFret.
            const int upperBound = highestFret - (highest - anchorStartFret) - lastClampedSlot;
            next = std::min({stepped, upperBound, highestBaseFret});
        }
        scrollWindowBaseFret = next;
    }
    recomputeLiveDeltas();
}

void Guitar1SelectionDragState::reset()
{
    // The window base, anchor and slot fields are left as they are.
    activeEdgeDirection = 0;
    marqueeRect.reset();
    isDraggingDots = false;
    movingStrings.clear();
    liveFretDelta = 0;
    liveStringDelta = 0;
    liveDisplayBaseFret.reset();
    dragMode = DragMode::none;
    marqueeBaseStrings.clear();
    dragStartFrets.clear();
    dragWasMulti = false;
}

// Tells the edge timer whether to stop, keep its current timing, or restart in the new direction.
EdgeStepChange edgeStepChange(int activeDirection, int requestedDirection)
{
    if (requestedDirection == 0)
        return EdgeStepChange::stop;
    if (requestedDirection == activeDirection)
        return EdgeStepChange::keep;
    return EdgeStepChange::restart;
}

} // namespace quillaro
