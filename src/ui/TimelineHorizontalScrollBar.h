#pragma once

// The timeline's horizontal scroll bar under the scrolling studio area: a
// thumb on a track and a position label for the shared scroll position, with
// thumb drag, track click, one-measure chevron steps and the mouse wheel
// anywhere over the bar.

#include "core/Published.h"

#include <QWidget>

#include <cstdint>

class QAbstractButton;
class QWheelEvent;

namespace quillaro {

class ChipButton;
class LabelRowView;
class TimelineModel;
class TimelineScrollController;

// Everything the bar draws for a song of `measureCount` measures, a viewport
// of `viewportWidth`, the scroll offset and a track `trackWidth` wide.
struct ScrollBarGeometry {
    std::int64_t slots = 4;   // measures, at least 4
    double viewport = 1;      // at least 1
    double content = 1;       // slots × 252 + 228 + 60
    double maxScroll = 0;
    double fraction = 0;      // offset / maxScroll within 0…1
    double thumbWidth = 50;   // at least 50, at most the track
    double travel = 1;        // the thumb's room to move, at least 1
    double thumbX = 0;
    std::int64_t currentSlot = 1; // 1-based slot of the label
    bool canMoveLeft = false;
    bool canMoveRight = false;
};

ScrollBarGeometry scrollBarGeometry(int measureCount, double viewportWidth, double offset, double trackWidth);

// Where a click at x on the track scrolls to.
struct ScrollTarget {
    double offset = 0;
    std::int64_t index = 0;
    friend bool operator==(const ScrollTarget&, const ScrollTarget&) = default;
};
ScrollTarget trackClickTarget(const ScrollBarGeometry& geometry, double x, double trackWidth);

// "小節 " current " / " slots.
QString scrollPositionLabel(const ScrollBarGeometry& geometry);

// The horizontal scroll a wheel turn over the bar asks for (any direction
// scrolls horizontally): the dominant delta × −1.25 for pixel deltas, × −24
// per notch of the wheel; 0 when it is too small to count.
double horizontalWheelScroll(QPointF pixelDelta, QPoint angleDelta);

class TimelineScrollTrack;

class TimelineHorizontalScrollBar : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* tooltipText =
        "このバー上や小節ルーラー上でマウスホイール回転、またはタイムライン上で Shift＋ホイール／横スワイプ／中ボタンドラッグ "
        "で横スクロールできます";

    TimelineHorizontalScrollBar(TimelineModel& timeline, TimelineScrollController& scrollController,
                                QWidget* parent = nullptr);

    ScrollBarGeometry geometryNow() const;
    QAbstractButton* leftButton() const;
    QAbstractButton* rightButton() const;
    QWidget* track() const;
    QString labelText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void refresh();

    TimelineModel& timeline_;
    TimelineScrollController& scroll_;
    ChipButton* left_ = nullptr;
    ChipButton* right_ = nullptr;
    TimelineScrollTrack* track_ = nullptr;
    LabelRowView* label_ = nullptr;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
