/*
 * Scrolls the timeline horizontally from registered zones through one event filter on the
 * application. zones_ holds views through QPointers, and destroyed views are dropped on each
 * registration, unregistration and count. A wheel event over a zone is turned into a
 * WheelScrollInput; when wheelScrollDelta returns a delta, the timeline scrolls and the event is
 * consumed. A middle press in a zone starts a pan. Later moves set the scroll through
 * middleButtonPanScroll until middle release or application deactivation.
 * TimelineMouseScrollAnchor registers itself to cover its parent's rectangle.
 */
#include "ui/timeline/TimelineHorizontalMouseController.h"

#include "model/PlaybackControllers.h"
#include "model/TimelineModel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>

namespace quillaro {

namespace {

// Qt reports a wheel notch as 120 eighths of a degree.
constexpr double notchAngle = 120;

// Only the part of a view that shows counts: a moved strip reaches beyond the
// area that clips it.
bool showsPoint(const QWidget& view, QPointF globalPosition)
{
    // Walks from the view up to its window and requires the point inside every widget on the way.
    // A view moved partly outside a clipping parent therefore counts only where that parent also
    // contains the point.
    for (const QWidget* w = &view; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (!w->rect().contains(w->mapFromGlobal(globalPosition).toPoint()))
            return false;
    return true;
}

} // namespace

TimelineHorizontalMouseController& TimelineHorizontalMouseController::shared()
{
    // Created on first use on the heap and never deleted, so it stays alive until the program
    // exits.
    static TimelineHorizontalMouseController* instance = new TimelineHorizontalMouseController;
    return *instance;
}

TimelineHorizontalMouseController::TimelineHorizontalMouseController() = default;

void TimelineHorizontalMouseController::registerView(QWidget* view, TimelineModel& timeline,
                                                     TimelineMouseScrollZoneMode mode)
{
    if (!view)
        return;
    // Each registration replaces the model to be scrolled.
    timeline_ = &timeline;
    zones_[view] = Zone{view, mode};
    pruneDeadZones();
    // The filter is installed only once. If no application exists yet, a later registration
    // installs it.
    static bool installed = false;
    if (!installed && qApp) {
        qApp->installEventFilter(this);
        installed = true;
    }
}

void TimelineHorizontalMouseController::unregisterView(QWidget* view)
{
    zones_.erase(view);
    pruneDeadZones();
}

std::size_t TimelineHorizontalMouseController::zoneCount()
{
    pruneDeadZones();
    return zones_.size();
}

void TimelineHorizontalMouseController::pruneDeadZones()
{
    // A QPointer becomes null when its widget is destroyed, and such entries are removed here.
    std::erase_if(zones_, [](const auto& entry) { return entry.second.view.isNull(); });
}

bool TimelineHorizontalMouseController::isInside(QPointF globalPosition, const QWidget* window,
                                                 TimelineMouseScrollZoneMode mode)
{
    if (!window)
        return false;
    for (const auto& [key, zone] : zones_) {
        QWidget* view = zone.view.data();
        // Zones of another window, another mode or a hidden view are skipped.
        if (!view || zone.mode != mode || view->window() != window || !view->isVisible())
            continue;
        if (showsPoint(*view, globalPosition))
            return true;
    }
    return false;
}

bool TimelineHorizontalMouseController::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        break;
    case QEvent::ApplicationDeactivate:
        // A release outside the application never arrives: end the pan so the
        // cursor is not left closed.
        endPan();
        return false;
    default:
        return false;
    }
    auto* target = qobject_cast<QWidget*>(watched);
    // Events that arrive before any registration, or on non-widget objects, pass through
    // unchanged.
    if (!target || !timeline_)
        return false;
    if (event->type() == QEvent::Wheel)
        return handleWheel(target, static_cast<QWheelEvent*>(event));
    return handleMouse(target, event);
}

bool TimelineHorizontalMouseController::handleWheel(QWidget* target, QWheelEvent* wheel)
{
    const QWidget* window = target->window();
    const QPointF global = wheel->globalPosition();
    WheelScrollInput input;
    input.precise = !wheel->pixelDelta().isNull();
    // Pixel deltas are used as given. Angle deltas are divided by 120, so one wheel notch gives
    // 1.0.
    const QPointF delta = input.precise ? QPointF(wheel->pixelDelta()) : QPointF(wheel->angleDelta()) / notchAngle;
    input.dx = delta.x();
    input.dy = delta.y();
    input.shift = wheel->modifiers().testFlag(Qt::ShiftModifier);
    // A horizontal-only zone takes precedence; the timeline-area zone is checked only outside one.
    input.inHorizontalOnlyZone = isInside(global, window, TimelineMouseScrollZoneMode::horizontalOnly);
    input.inTimelineAreaZone =
        !input.inHorizontalOnlyZone && isInside(global, window, TimelineMouseScrollZoneMode::timelineArea);
    const std::optional<double> scroll = wheelScrollDelta(input);
    // Without a delta the event passes on, and normal scrolling handles it.
    if (!scroll)
        return false;
    timeline_->scrollTimelineBy(*scroll);
    wheel->accept();
    return true;
}

bool TimelineHorizontalMouseController::handleMouse(QWidget* target, QEvent* event)
{
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Presses of other buttons pass through. A second middle press during a pan is consumed
        // without restarting the pan.
        if (mouse->button() != Qt::MiddleButton || isMiddlePanning_)
            return isMiddlePanning_ && mouse->button() == Qt::MiddleButton;
        const QWidget* window = target->window();
        const QPointF global = mouse->globalPosition();
        if (!isInside(global, window, TimelineMouseScrollZoneMode::timelineArea) &&
            !isInside(global, window, TimelineMouseScrollZoneMode::horizontalOnly))
            return false;
        isMiddlePanning_ = true;
        panStartMouseX_ = global.x();
        // The pan keeps its starting mouse x and scroll offset. Each move computes the new offset
        // from these values, not from the previous move.
        panStartScrollX_ = TimelineScrollController::shared().scrollOffsetX;
        QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
        mouse->accept();
        return true;
    }
    case QEvent::MouseMove: {
        if (!isMiddlePanning_)
            return false;
        auto& scroll = TimelineScrollController::shared();
        const PanScroll pan =
            middleButtonPanScroll(panStartScrollX_, panStartMouseX_, mouse->globalPosition().x(),
                                  static_cast<int>(timeline_->blocks.get().size()), scroll.viewportWidth);
        scroll.updateScroll(pan.offset, pan.targetIndex);
        mouse->accept();
        return true;
    }
    case QEvent::MouseButtonRelease:
        // Only a middle release ends the pan; other releases pass through.
        if (!isMiddlePanning_ || mouse->button() != Qt::MiddleButton)
            return false;
        endPan();
        mouse->accept();
        return true;
    default:
        return false;
    }
}

void TimelineHorizontalMouseController::endPan()
{
    // The guard keeps restoreOverrideCursor paired with the single setOverrideCursor made when the
    // pan started.
    if (!isMiddlePanning_)
        return;
    isMiddlePanning_ = false;
    QGuiApplication::restoreOverrideCursor();
}

TimelineMouseScrollAnchor::TimelineMouseScrollAnchor(TimelineModel& timeline, TimelineMouseScrollZoneMode mode,
                                                     QWidget* parent)
    : QWidget(parent)
{
    // Transparent to mouse input and lowered beneath its siblings, so clicks reach the parent's
    // real content.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    lower();
    if (parent) {
        setGeometry(parent->rect());
        // The anchor watches its parent's resize events so that it keeps covering the whole
        // rectangle.
        parent->installEventFilter(this);
    }
    TimelineHorizontalMouseController::shared().registerView(this, timeline, mode);
}

TimelineMouseScrollAnchor::~TimelineMouseScrollAnchor()
{
    TimelineHorizontalMouseController::shared().unregisterView(this);
}

bool TimelineMouseScrollAnchor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // Returns false so that the parent still handles its own resize.
    return false;
}

} // namespace quillaro
