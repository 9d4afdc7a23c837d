#pragma once

// The transient interaction state of one chord-position cell: the selected
// string dots, the marquee while dots are lassoed, and the live preview of a
// dot drag. A dot drag may carry the dots past an edge of the cell's
// five-fret window; the window then steps one fret at a time (the owning
// cell runs the timer) and the preview offsets are kept so that no moving dot
// leaves frets 1…24 or strings 0…5.
//
// Strings are 0 (low E) to 5 (high E). Nothing here touches the song.

#include <QRectF>

#include <optional>
#include <set>
#include <vector>

namespace quillaro {

struct Guitar1SelectionDragState {
    enum class DragMode { none, marquee, moveDots };

    static constexpr int lowestFret = 1;
    static constexpr int highestFret = 24;
    static constexpr int highestBaseFret = 20; // the window's last slot is base + 4
    static constexpr int lastSlot = 4;
    static constexpr int highestString = 5;

    // Shown by the cell.
    std::set<int> selectedStrings;
    std::optional<QRectF> marqueeRect;
    bool isDraggingDots = false;
    std::set<int> movingStrings;
    int liveFretDelta = 0;
    int liveStringDelta = 0;
    std::optional<int> liveDisplayBaseFret;
    int activeEdgeDirection = 0; // -1 beyond the left edge, +1 beyond the right edge

    // Bookkeeping of the current drag.
    DragMode dragMode = DragMode::none;
    std::set<int> marqueeBaseStrings;
    std::vector<int> dragStartFrets;
    int dragStartBaseFret = 1;
    int anchorString = 0;
    int anchorStartFret = 1;
    bool dragWasMulti = false;
    int scrollWindowBaseFret = 1;
    int lastClampedSlot = 0;
    int lastRawStringDelta = 0;

    // Turns the window, the slot and the raw string offset into the live
    // offsets and the window to show. Nothing changes without moving strings.
    void recomputeLiveDeltas();

    // Moves the drag's window by one fret towards `step` (its sign), as far
    // as the grabbed dot's slot allows every moving dot to stay on the
    // fretboard, then recomputes. Step 0 only recomputes.
    void stepScrollWindow(int step);

    // Ends the drag preview; the selection stays.
    void reset();
};

// What a request for an edge direction does to the stepping.
enum class EdgeStepChange {
    stop,    // direction 0: stepping ends
    keep,    // the same direction: the running stepping goes on, no extra step
    restart, // a new direction: one step now, then one every interval
};
EdgeStepChange edgeStepChange(int activeDirection, int requestedDirection);

} // namespace quillaro
