#include "ui/cells/NoteSelectionState.h"

#include "model/TimelineModel.h"
#include "ui/cells/Guitar2ScrollSync.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillaro {

void MeasureNoteSelectionState::beginMarquee(std::set<Uuid> base)
{
    if (!marqueeRect.get())
        marqueeBaseIds = std::move(base);
}

void MeasureNoteSelectionState::updateMarquee(const QRectF& rect, const std::set<Uuid>& covered)
{
    marqueeRect.set(rect);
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
    measureIndex_ = measureIndex;
    timeline_ = timeline;
    isGroup_ = isGroup;
    selection_ = std::move(selection);
    if (timer_)
        return;
    auto& registry = Guitar2ScrollRegistry::shared();
    dragStartScrollY = registry.currentTopY(measureIndex);
    isDragging.set(true);
    registry.isAutoScrollingDrag = true;
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(autoScrollIntervalMs);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { autoScrollTick(); });
    timer_->start();
}

void NoteDragState::stopAutoScroll()
{
    timer_.reset();
    if (isDragging.get())
        isDragging.set(false);
    Guitar2ScrollRegistry::shared().isAutoScrollingDrag = false;
}

void NoteDragState::autoScrollTick()
{
    if (!isDragging.get())
        return;
    auto& registry = Guitar2ScrollRegistry::shared();
    const double delta = registry.edgeScrollDeltaY(measureIndex_);
    if (std::abs(delta) <= 0.001)
        return;
    const double newTop = registry.scrollBy(measureIndex_, delta, timeline_.data());
    const QPointF offset(lastGlobalTranslation.x(), newTop - dragStartScrollY + lastGlobalTranslation.y());
    if (isGroup_) {
        if (const auto selection = selection_.lock()) {
            selection->groupDragOffset.set(offset);
            return;
        }
    }
    dragOffset.set(offset);
}

} // namespace quillaro
