/*
 * Makes the decisions of one drag on the fretboard grid. begin, called once, picks a marquee or a
 * dot move from what lies under the press; after that, updateMarquee or updateMove runs on each
 * pointer move, matching dragMode; finish hands back the committed move and clears everything.
 * dragStartFrets keeps the frets as they were at begin, so clamping and preview always measure
 * from the start positions.
 */
#include "ui/fretboard/FretboardSelectionDragState.h"

#include <algorithm>
#include <limits>

#include "ui/PointerGestures.h"

namespace quillaro {

void FretboardSelectionDragState::reset()
{
    *this = FretboardSelectionDragState();
}

void FretboardSelectionDragState::begin(const FretboardGridGeometry& geometry, QPointF start,
                                        std::span<const int> frets, const std::set<int>& validSelection, bool shift)
{
    const auto hit = geometry.dotAt(start, frets);
    if (!hit) {
        dragMode = DragMode::marquee;
        // Without Shift the rectangle replaces the selection; with Shift it adds to the existing
        // one.
        marqueeBaseStrings = shift ? validSelection : std::set<int>{};
        return;
    }
    // A dot outside the selection, or in a selection of one, moves alone.
    const bool group = validSelection.contains(*hit) && validSelection.size() >= 2;
    const std::set<int> moving = group ? validSelection : std::set<int>{*hit};
    dragMode = DragMode::moveDots;
    dragWasMulti = moving.size() > 1;
    movingStrings = moving;
    dragStartFrets.assign(frets.begin(), frets.end());
    isDraggingDots = true;
}

std::set<int> FretboardSelectionDragState::updateMarquee(const FretboardGridGeometry& geometry, QPointF start,
                                                         QPointF current, std::span<const int> frets)
{
    const QRectF canvas(0, 0, std::max(geometry.canvasWidth, 0.0), FretboardGridGeometry::canvasHeight);
    const QRectF rect = quillaro::marqueeRect(start, current, canvas);
    marqueeRect = rect;
    std::set<int> selection = marqueeBaseStrings;
    // merge moves the rectangle's strings into the copy of the base set; strings already in the
    // base set stay once.
    selection.merge(geometry.stringsInRect(rect, frets));
    return selection;
}

bool FretboardSelectionDragState::updateMove(const FretboardGridGeometry& geometry, QSizeF translation)
{
    const int rawFret = roundedUnits(translation.width(), geometry.fretUnit());
    // The sign is flipped because screen y grows downwards while a positive string delta goes
    // towards strings drawn higher up.
    const int rawString = -roundedUnits(translation.height(), FretboardGridGeometry::rowHeight);
    const auto [fret, string] = clampedGroupDeltas(movingStrings, dragStartFrets, rawFret, rawString);
    bool changed = false;
    // Returns true only when a delta differs, so the caller can repaint only then.
    if (liveFretDelta != fret) {
        liveFretDelta = fret;
        changed = true;
    }
    if (liveStringDelta != string) {
        liveStringDelta = string;
        changed = true;
    }
    return changed;
}

std::optional<FretboardSelectionDragState::Move> FretboardSelectionDragState::finish()
{
    std::optional<Move> move;
    // A drag that ends back at its start commits nothing, and a marquee never commits a move.
    if (dragMode == DragMode::moveDots && (liveFretDelta != 0 || liveStringDelta != 0))
        move = Move{movingStrings, liveFretDelta, liveStringDelta, dragWasMulti};
    reset();
    return move;
}

std::pair<int, int> FretboardSelectionDragState::clampedGroupDeltas(const std::set<int>& strings,
                                                                    std::span<const int> frets, int rawFretDelta,
                                                                    int rawStringDelta)
{
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();
    // Each bound starts unbounded and every counted dot tightens it, so the group goes only as far
    // as its most constrained dot allows. With no string counted the bounds stay at the int limits
    // and the raw deltas pass through unchanged.
    int lowS = lowest, lowF = lowest, highS = highest, highF = highest;
    for (int s : strings) {
        if (s < 0 || std::size_t(s) >= frets.size())
            continue;
        const int f = frets[std::size_t(s)];
        lowS = std::max(lowS, -s);
        highS = std::min(highS, FretboardGridGeometry::rowCount - 1 - s);
        highF = std::min(highF, FretboardGridGeometry::fretCount - f);
        // Example: strings {2, 4} at frets 3 and 11 give highF = min(9, 1) = 1 and lowF = max(−2,
        // −10) = −2, so a raw +5 becomes 1 and a raw −4 becomes −2.
        lowF = std::max(lowF, 1 - f);
    }
    // An inverted range (highF < lowF) means the group cannot move at all that way, so it gives 0.
    const int fret = highF < lowF ? 0 : std::max(lowF, std::min(rawFretDelta, highF));
    const int string = highS < lowS ? 0 : std::max(lowS, std::min(rawStringDelta, highS));
    return {fret, string};
}

std::vector<std::pair<int, FretboardSelectionDragState::PreviewDot>> FretboardSelectionDragState::previewDots() const
{
    std::vector<std::pair<int, PreviewDot>> dots;
    for (int s : movingStrings) {
        if (s < 0 || std::size_t(s) >= dragStartFrets.size())
            continue;
        const int ds = std::clamp(s + liveStringDelta, 0, FretboardGridGeometry::rowCount - 1);
        const int df = std::clamp(dragStartFrets[std::size_t(s)] + liveFretDelta, 1, FretboardGridGeometry::fretCount);
        dots.push_back({s, PreviewDot{ds, df}});
    }
    return dots;
}

std::set<int> FretboardSelectionDragState::destinationStrings() const
{
    std::set<int> destinations;
    for (int s : movingStrings)
        destinations.insert(std::clamp(s + liveStringDelta, 0, FretboardGridGeometry::rowCount - 1));
    return destinations;
}

} // namespace quillaro
