/*
 * Implements the marquee and group-drag bookkeeping of a grid's selection and the timer-driven
 * edge auto-scroll of a note drag. The first startAutoScrollIfNeeded call of a drag records the
 * grid's top offset and starts a 16 ms QTimer. Each tick asks the source for an edge step, scrolls
 * by it and republishes the drag offset, corrected by how far the grid has scrolled.
 * stopAutoScroll, which the destructor also runs, ends the timer and clears the registry's
 * automatic-scroll flag.
 */
#include "ui/cells/NoteSelectionState.h"

#include "model/TimelineModel.h"
#include "ui/cells/Guitar2ScrollSync.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillaro {

void MeasureNoteSelectionState::beginMarquee(std::set<Uuid> base)
{
    // The base is taken only when no marquee rectangle is shown, so repeated begin calls during a
    // running marquee keep the first base.
    if (!marqueeRect.get())
        marqueeBaseIds = std::move(base);
}

void MeasureNoteSelectionState::updateMarquee(const QRectF& rect, const std::set<Uuid>& covered)
{
    marqueeRect.set(rect);
    // The selection is rebuilt from the base on every update, so notes the rectangle leaves again
    // drop out.
    std::set<Uuid> selected = marqueeBaseIds;
    selected.insert(covered.begin(), covered.end());
    selectedIds.set(std::move(selected));
}

void MeasureNoteSelectionState::endMarquee()
{
    marqueeRect.set(std::nullopt);
    marqueeBaseIds.clear();
}

void MeasureNoteSelectionState::endGroupDrag()
{
    groupDragOffset.set(QPointF());
    isGroupDragging.set(false);
}

NoteDragState::NoteDragState() = default;

NoteDragState::~NoteDragState() { stopAutoScroll(); }

void NoteDragState::startAutoScrollIfNeeded(int measureIndex, TimelineModel* timeline, bool isGroup,
                                            std::weak_ptr<MeasureNoteSelectionState> selection)
{
    // With a QPointer, a destroyed timeline reaches scrollBy as null, and the live offset is then
    // not recorded.
    QPointer<TimelineModel> model = timeline;
    NoteAutoScrollSource source;
    source.currentTopY = [measureIndex] { return Guitar2ScrollRegistry::shared().currentTopY(measureIndex); };
    source.edgeScrollDeltaY = [measureIndex] { return Guitar2ScrollRegistry::shared().edgeScrollDeltaY(measureIndex); };
    source.scrollBy = [measureIndex, model](double deltaY) {
        return Guitar2ScrollRegistry::shared().scrollBy(measureIndex, deltaY, model.data());
    };
    // The flag is set only on the first call of a drag, when no timer exists yet.
    if (!timer_)
        Guitar2ScrollRegistry::shared().isAutoScrollingDrag = true;
    startAutoScrollIfNeeded(std::move(source), isGroup, std::move(selection));
}

void NoteDragState::startAutoScrollIfNeeded(NoteAutoScrollSource source, bool isGroup,
                                            std::weak_ptr<MeasureNoteSelectionState> selection)
{
    source_ = std::move(source);
    isGroup_ = isGroup;
    selection_ = std::move(selection);
    // Later calls of the same drag only refresh the source, the group flag and the selection used
    // by the ticks.
    if (timer_)
        return;
    dragStartScrollY = source_.currentTopY();
    isDragging.set(true);
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(autoScrollIntervalMs);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { autoScrollTick(); });
    timer_->start();
}

void NoteDragState::stopAutoScroll()
{
    // Destroying the QTimer also stops it.
    timer_.reset();
    if (isDragging.get())
        isDragging.set(false);
    // The flag is cleared even when no timer was running.
    Guitar2ScrollRegistry::shared().isAutoScrollingDrag = false;
}

void NoteDragState::autoScrollTick()
{
    if (!isDragging.get())
        return;
    if (!source_.edgeScrollDeltaY || !source_.scrollBy)
        return;
    const double delta = source_.edgeScrollDeltaY();
    // Away from the edges the step is 0 and the offset is left as the drag set it.
    if (std::abs(delta) <= 0.001)
        return;
    const double newTop = source_.scrollBy(delta);
    // The vertical offset is the pointer translation plus the scroll since the drag began.
    // Translation y 10, start top 100 and new top 130 give 40.
    const QPointF offset(lastGlobalTranslation.x(), newTop - dragStartScrollY + lastGlobalTranslation.y());
    if (isGroup_) {
        // If the selection no longer exists, the single note's dragOffset is moved instead.
        if (const auto selection = selection_.lock()) {
            selection->groupDragOffset.set(offset);
            return;
        }
    }
    dragOffset.set(offset);
}

} // namespace quillaro
