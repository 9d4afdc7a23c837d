#pragma once

// The state of one drag on the fretboard grid: a selection rectangle over
// empty space, or a dot (alone or with the rest of the selection) moved by
// whole frets and strings. The decisions are plain functions of the state
// and their inputs; the grid widget applies what they return to the model.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "ui/fretboard/FretboardGridGeometry.h"

namespace quillaro {

class FretboardSelectionDragState {
public:
    enum class DragMode { none, marquee, moveDots };

    std::optional<QRectF> marqueeRect;
    bool isDraggingDots = false;
    std::set<int> movingStrings;
    int liveFretDelta = 0;
    int liveStringDelta = 0; // positive towards higher string indices (drawn upwards)
    DragMode dragMode = DragMode::none;
    std::set<int> marqueeBaseStrings;
    std::vector<int> dragStartFrets;
    bool dragWasMulti = false;

    void reset();

    // The first change of a drag: a rectangle when no dot lies within 15 pt
    // of `start` (keeping `validSelection` under it when Shift is held), else
    // a move of that dot, or of the whole selection when it holds the dot and
    // at least one other string.
    void begin(const FretboardGridGeometry& geometry, QPointF start, std::span<const int> frets,
               const std::set<int>& validSelection, bool shift);

    // The rectangle from `start` to `current`, clipped to the canvas and at
    // least 1 pt thick; returns the selection it makes: the base set and
    // every fretted dot whose 18 pt box meets the rectangle.
    std::set<int> updateMarquee(const FretboardGridGeometry& geometry, QPointF start, QPointF current,
                                std::span<const int> frets);

    // The clamped whole-fret and whole-string offsets of a dot drag moved by
    // `translation`; true when the preview changed.
    bool updateMove(const FretboardGridGeometry& geometry, QSizeF translation);

    // What the end of the drag commits: the moving strings and the offsets
    // when dots were dragged by a non-zero offset, else nothing. Resets the state.
    struct Move {
        std::set<int> strings;
        int deltaFret = 0;
        int deltaString = 0;
        bool wasMulti = false;
        friend bool operator==(const Move&, const Move&) = default;
    };
    std::optional<Move> finish();

    // The offsets by which the whole group may move towards the raw offsets
    // while every dot stays on frets 1…12 and strings 0…5. Entries outside
    // `frets` are skipped; an empty range gives 0.
    static std::pair<int, int> clampedGroupDeltas(const std::set<int>& strings, std::span<const int> frets,
                                                  int rawFretDelta, int rawStringDelta);

    // Where a moving string's dot is previewed: its destination string and fret.
    struct PreviewDot {
        int stringIndex = 0;
        int fret = 0;
        friend bool operator==(const PreviewDot&, const PreviewDot&) = default;
    };
    std::vector<std::pair<int, PreviewDot>> previewDots() const; // (moving string, destination)
    std::set<int> destinationStrings() const;
};

} // namespace quillaro
