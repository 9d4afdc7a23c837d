#pragma once

// Horizontal scrolling of the timeline from chosen parts of the window. A view
// marks itself as a zone (TimelineMouseScrollAnchor, or register() directly);
// one application-wide event filter turns wheel, trackpad and middle-button
// input over a zone into scrolling of the timeline (wheelScrollDelta and
// middleButtonPanScroll decide), and passes everything else on, so vertical
// wheel input over the lanes still scrolls the window.

#include "core/TimelineScrollZones.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <map>

class QWheelEvent;

namespace quillaro {

class TimelineModel;

class TimelineHorizontalMouseController : public QObject {
public:
    static TimelineHorizontalMouseController& shared();

    // Marks `view`'s rectangle as a zone of `mode` for `timeline` (the model
    // of the last registration is the one scrolled). Registering a view again
    // replaces its mode.
    void registerView(QWidget* view, TimelineModel& timeline, TimelineMouseScrollZoneMode mode);
    void unregisterView(QWidget* view);
    std::size_t zoneCount();

    // Whether a point (global coordinates) over `window` lies in a visible
    // zone of `mode` of that window.
    bool isInside(QPointF globalPosition, const QWidget* window, TimelineMouseScrollZoneMode mode);
    bool isMiddlePanning() const { return isMiddlePanning_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TimelineHorizontalMouseController();
    void pruneDeadZones();
    bool handleWheel(QWidget* target, QWheelEvent* wheel);
    bool handleMouse(QWidget* target, QEvent* event);
    void endPan();

    struct Zone {
        QPointer<QWidget> view;
        TimelineMouseScrollZoneMode mode;
    };
    std::map<const QWidget*, Zone> zones_;
    QPointer<TimelineModel> timeline_;
    bool isMiddlePanning_ = false;
    double panStartMouseX_ = 0;
    double panStartScrollX_ = 0;
};

// An invisible child that makes its parent's whole rectangle a zone for as
// long as it exists (it follows the parent's size).
class TimelineMouseScrollAnchor : public QWidget {
public:
    TimelineMouseScrollAnchor(TimelineModel& timeline, TimelineMouseScrollZoneMode mode, QWidget* parent);
    ~TimelineMouseScrollAnchor() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quillaro
