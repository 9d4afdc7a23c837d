/*
 * Keeps one process-wide map from an editor key to the scroll area holding its melody grid, and
 * answers the drag's scroll queries through it. Each grid's anchor feeds the model's trigger and
 * target pitch into anchorUpdate, which compares them with AnchorMemory and the registry's
 * suppression set. attach and centre actions are deferred to the event loop; attach then finds the
 * nearest scroll-area ancestor, registers it, watches its viewport, and centres the target pitch.
 * A centring that finds the viewport too small or hidden is kept pending and retried on the
 * viewport's Resize or Show.
 */
#include "ui/melody/EditorMelodyScrollRegistry.h"

#include "ui/cells/Guitar2ScrollSync.h"


#include <QAbstractScrollArea>
#include <QCursor>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quillaro {

namespace {

// A viewport this short or shorter is taken as not yet laid out, so centring waits.
constexpr double minimumCentringHeight = 20;
} // namespace

EditorMelodyScrollRegistry& EditorMelodyScrollRegistry::shared()
{
    // A function-local static: one registry for all editors, built on first use.
    static EditorMelodyScrollRegistry registry;
    return registry;
}

void EditorMelodyScrollRegistry::registerScrollArea(const std::string& key, QAbstractScrollArea* area)
{
    // Registering a key again replaces the area stored before.
    scrollViews_[key] = area;
}

QAbstractScrollArea* EditorMelodyScrollRegistry::scrollView(const std::string& key) const
{
    const auto it = scrollViews_.find(key);
    // QPointer reads null once the area is destroyed, so a stale entry answers as no area.
    return it == scrollViews_.end() ? nullptr : it->second.data();
}

double EditorMelodyScrollRegistry::currentTopY(const std::string& key) const
{
    const QAbstractScrollArea* area = scrollView(key);
    // A negative scroll bar value is reported as 0.
    return area ? std::max(0, area->verticalScrollBar()->value()) : 0;
}

double EditorMelodyScrollRegistry::visibleHeight(const std::string& key) const
{
    const QAbstractScrollArea* area = scrollView(key);
    return area ? area->viewport()->height() : 0;
}

double EditorMelodyScrollRegistry::edgeScrollDeltaY(const std::string& key) const
{
    const QAbstractScrollArea* area = scrollView(key);
    // A hidden area gives no step, so edge auto-scroll stops.
    if (!area || !area->window() || !area->isVisible())
        return 0;
    const QWidget* viewport = area->viewport();
    // The cursor is mapped into viewport coordinates before edgeScrollStep sees it.
    return melodyscroll::edgeScrollStep(viewport->mapFromGlobal(QCursor::pos()).y(), viewport->height());
}

double EditorMelodyScrollRegistry::scrollBy(const std::string& key, double deltaY)
{
    QAbstractScrollArea* area = scrollView(key);
    if (!area)
        return 0;
    QScrollBar* bar = area->verticalScrollBar();
    const double current = currentTopY(key);
    // Tiny deltas, or content too short to scroll, return the current offset untouched.
    if (std::abs(deltaY) <= 0.001 || bar->maximum() <= 0)
        return current;
    // Whole points: a step below one point still moves by one.
    const double step = deltaY > 0 ? std::ceil(deltaY) : std::floor(deltaY);
    // Example: current 100 and deltaY 0.3 give step 1 and top 101; with maximum 150, a step of 80
    // is clamped to 150.
    const double top = std::clamp(current + step, 0.0, double(bar->maximum()));
    // At an edge the clamp leaves the offset unchanged, and the bar is not touched.
    if (std::abs(top - current) < 0.001)
        return current;
    bar->setValue(int(top));
    // Horizontal scroll is reset to 0 so the grid stays left-aligned.
    if (area->horizontalScrollBar())
        area->horizontalScrollBar()->setValue(0);
    return top;
}

AnchorAction anchorUpdate(AnchorMemory& memory, const Uuid& trigger, std::uint8_t targetPitch, bool registered,
                          std::set<std::string>& suppressKeys, const std::string& key)
{
    // Settled: the same trigger as the last recorded one, after a first update.
    const bool settled = memory.lastTrigger == trigger && memory.hasInitialized;
    const bool pitchChanged = targetPitch != memory.lastTargetPitch;
    AnchorAction action = AnchorAction::attachAndCentre;
    // Same trigger and pitch: nothing if the area is still registered, else re-register without
    // scrolling.
    if (settled && !pitchChanged)
        action = registered ? AnchorAction::none : AnchorAction::attach;
    else if (settled && suppressKeys.erase(key) > 0) {
        memory.lastTargetPitch = targetPitch;
        return AnchorAction::recordOnly;
    }
    // Only none leaves the memory untouched; every other path records the trigger and pitch.
    if (action == AnchorAction::none)
        return action;
    memory.hasInitialized = true;
    memory.lastTrigger = trigger;
    memory.lastTargetPitch = targetPitch;
    return action;
}

EditorMelodyScrollSyncAnchor::EditorMelodyScrollSyncAnchor(QWidget& content, std::string key)
    : QObject(&content), content_(content), key_(std::move(key))
{
}

void EditorMelodyScrollSyncAnchor::update(int topPitch, std::uint8_t targetPitch, double rowHeight,
                                          const Uuid& trigger)
{
    EditorMelodyScrollRegistry& registry = EditorMelodyScrollRegistry::shared();
    const bool registered = registry.scrollView(key_) != nullptr;
    const AnchorAction action =
        anchorUpdate(memory_, trigger, targetPitch, registered, registry.suppressNextSnapKeys, key_);
    if (action != AnchorAction::attach && action != AnchorAction::attachAndCentre)
        return;
    // After the current layout pass, when the content sits in its scroll area.
    const bool centre = action == AnchorAction::attachAndCentre;
    // With this as the context object the call is dropped if the anchor is gone before it runs.
    QTimer::singleShot(0, this, [this, centre, topPitch, targetPitch, rowHeight] {
        attach(centre, topPitch, targetPitch, rowHeight);
    });
}

void EditorMelodyScrollSyncAnchor::attach(bool centre, int topPitch, std::uint8_t targetPitch, double rowHeight)
{
    QAbstractScrollArea* area = nullptr;
    // Walks up the parents to the nearest QAbstractScrollArea; with none, nothing is registered.
    for (QWidget* w = content_.parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QAbstractScrollArea*>(w);
    if (!area)
        return;
    EditorMelodyScrollRegistry::shared().registerScrollArea(key_, area);
    // The filter moves with the grid to a new area, so one viewport is watched at a time.
    if (watched_ != area) {
        if (watched_)
            watched_->viewport()->removeEventFilter(this);
        watched_ = area;
        area->viewport()->installEventFilter(this);
    }
    if (!centre)
        return;
    const double visible = area->viewport()->height();
    if (visible <= minimumCentringHeight || !area->isVisible()) {
        pending_ = PendingCentre{topPitch, targetPitch, rowHeight};
        return;
    }
    pending_.reset();
    // Content height is the viewport plus the scroll range: a 300-point viewport with maximum 900
    // gives 1200.
    const double contentHeight = visible + area->verticalScrollBar()->maximum();
    const double top = melodyscroll::centredTopY(topPitch, targetPitch, visible, contentHeight, rowHeight);
    area->verticalScrollBar()->setValue(int(std::lround(top)));
    area->horizontalScrollBar()->setValue(0);
}

bool EditorMelodyScrollSyncAnchor::eventFilter(QObject* watched, QEvent* event)
{
    // The centring that came before the area had its height.
    if (pending_ && watched_ && watched == watched_->viewport()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        const PendingCentre p = *pending_;
        // Deferred so the resize settles first; pending_ is checked again since an attach in
        // between may have cleared it.
        QTimer::singleShot(0, this, [this, p] {
            if (pending_)
                attach(true, p.topPitch, p.targetPitch, p.rowHeight);
        });
    }
    // The event goes on unchanged; the filter never consumes it.
    return QObject::eventFilter(watched, event);
}

} // namespace quillaro
