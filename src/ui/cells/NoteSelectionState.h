#pragma once

// The transient selection and drag state of the step-grid note editors (the
// melody, rhythm-guitar and percussion cells of the timeline and the pattern
// editors of the upper studio). Nothing here changes the song: the views
// commit a gesture's result to the model when it ends. Main thread only.

#include "core/Published.h"
#include "core/Uuid.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class QTimer;

namespace quillaro {

class TimelineModel;

// The note selection of one grid.
//
// Protocol of its users:
// - Readers intersect `selectedIds` with the ids of the grid's current notes
//   (validSelection) before any count, badge, menu or operation.
// - Marquee: beginMarquee when a drag over empty space starts, updateMarquee
//   on every change (the rectangle from marqueeRect() of PointerGestures), endMarquee at its end. Grids that keep a Shift
//   selection pass the valid selection as the base while Shift is held; the
//   melody grid always starts from an empty base.
// - Group drag: while a note of a selection of two or more is dragged,
//   `isGroupDragging` is true and every selected note draws itself shifted by
//   `groupDragOffset`; endGroupDrag after the move is committed (or dropped).
struct MeasureNoteSelectionState {
    Published<std::set<Uuid>> selectedIds;
    Published<std::optional<QRectF>> marqueeRect;
    Published<QPointF> groupDragOffset;
    Published<bool> isGroupDragging{false};
    std::set<Uuid> marqueeBaseIds; // the part of the selection a running marquee adds to

    // `selectedIds` limited to the ids of `notes` (any range of records with
    // an `id`).
    template <class Notes>
    std::set<Uuid> validSelection(const Notes& notes) const
    {
        std::set<Uuid> valid;
        for (const auto& note : notes)
            if (selectedIds.get().contains(note.id))
                valid.insert(note.id);
        return valid;
    }

    // Records the base of a marquee that is starting (no marquee shown yet);
    // does nothing while a marquee runs.
    void beginMarquee(std::set<Uuid> base);
    // Shows `rect` and selects the base plus the covered notes.
    void updateMarquee(const QRectF& rect, const std::set<Uuid>& covered);
    // Hides the marquee and forgets its base; the selection stays.
    void endMarquee();
    // Zero offset, not dragging together.
    void endGroupDrag();
};

// The scrolled grid a note drag auto-scrolls: its top offset, the edge step
// for the pointer now, and a scroll by a delta that returns the new top.
struct NoteAutoScrollSource {
    std::function<double()> currentTopY;
    std::function<double()> edgeScrollDeltaY;
    std::function<double(double deltaY)> scrollBy;
};

// The drag state of one note (for notes painted by their grid, the note
// being dragged): its live offset when dragged alone, the live change of its
// width while its end is dragged, and the edge auto-scroll of a melody grid
// while the note is dragged near the grid's top or bottom edge.
class NoteDragState {
public:
    static constexpr int autoScrollIntervalMs = 16; // about 1/60 s

    Published<QPointF> dragOffset;
    Published<double> resizeWidthDelta{0};
    Published<bool> isDragging{false};
    double dragStartScrollY = 0;        // the grid's top offset at the first change of the drag
    QPointF lastGlobalTranslation;      // the drag's latest translation

    NoteDragState();
    ~NoteDragState(); // stops the auto-scroll
    NoteDragState(const NoteDragState&) = delete;
    NoteDragState& operator=(const NoteDragState&) = delete;

    // Called on every change of a melody note's drag, after the translation
    // was stored in `lastGlobalTranslation`. The first call of a drag sets
    // `isDragging`, records `dragStartScrollY` from the measure's grid and
    // starts the one auto-scroll timer; later calls only update what the
    // ticks use.
    void startAutoScrollIfNeeded(int measureIndex, TimelineModel* timeline, bool isGroup,
                                 std::weak_ptr<MeasureNoteSelectionState> selection);
    // The same for a grid found otherwise than by its measure.
    void startAutoScrollIfNeeded(NoteAutoScrollSource source, bool isGroup,
                                 std::weak_ptr<MeasureNoteSelectionState> selection);
    // Stops the timer, clears `isDragging` and the registry's auto-scroll flag.
    void stopAutoScroll();
    bool isAutoScrolling() const { return timer_ != nullptr; }

    // One step of the auto-scroll (what the timer runs): scrolls the grid by
    // the edge step for the pointer and moves the dragged note (or the
    // group) by what the grid scrolled since the drag began.
    void autoScrollTick();

private:
    std::unique_ptr<QTimer> timer_;
    NoteAutoScrollSource source_;
    bool isGroup_ = false;
    std::weak_ptr<MeasureNoteSelectionState> selection_;
};

} // namespace quillaro
