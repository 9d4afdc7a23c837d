#pragma once

// The red playhead bar with its handle over the ruler and the lanes. It
// follows the playhead beat and the horizontal scroll, and seeks when dragged:
// every move is measured from the beat where the drag started.

#include "core/Published.h"

#include <QPixmap>
#include <QWidget>

#include <optional>

namespace quillaro {

class PlayheadController;
class TimelineModel;
class TimelineScrollController;

// The beat a playhead drag that started at `startBeat` and moved `translationX`
// points asks for (before seek clamps it to the song).
double playheadDragBeat(const TimelineModel& timeline, double startBeat, double translationX);
// Content x of a beat on the measure columns (252 points per column whatever
// the measure's length).
double playheadContentX(const TimelineModel& timeline, double beat);

class PlayheadLineView : public QWidget {
public:
    static constexpr double frameWidth = 32;
    static constexpr double minimumDragDistance = 1;

    PlayheadLineView(PlayheadController& playhead, TimelineScrollController& scrollController,
                     TimelineModel& timeline, double height, QWidget* parent = nullptr);
    ~PlayheadLineView() override;

    bool isHighlighted() const;
    void setBarHeight(double height);
    // Places the view on the playhead's content x, moved by the scroll.
    void reposition();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void endDrag();
    QPixmap barImage(bool highlighted) const;

    PlayheadController& playhead_;
    TimelineScrollController& scroll_;
    TimelineModel& timeline_;
    std::optional<QPointF> pressGlobal_;
    struct CachedBar {
        bool highlighted = false;
        QSize size;
        double ratio = 0;
        QPixmap image;
    };
    mutable CachedBar cachedBar_;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
