#pragma once

// The playback overlay: while the song plays it shows the timeline from the
// snapshot's painted tiles, moved under a playhead sprite once per display
// refresh, at the beat of the sequencer's clock. A frame paints only what
// changed: when the picture scrolls, its pixels already drawn are moved and
// the strip coming into view is painted, with the playhead's old and new
// strips; a scroll by more than the view repaints it whole. The picture
// scrolls by whole device pixels (whole points at a device pixel ratio of 1 or
// 2). The contents margins are the overlay's edges that stay under something
// else (the timeline's frame): they are repainted, not moved. It stays transparent until the tiles it shows are painted, then
// reports its first frame. A press near the playhead drags it, a press on the
// ruler seeks, the wheel scrolls sideways unless the centre follow is on.
// When it closes it hands its scroll position back to the live timeline.

#include "core/Published.h"
#include "core/Uuid.h"

#include <QBasicTimer>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

namespace quillaro {

class SnapshotTileStore;
class TimelineModel;

class PlaybackOverlayView : public QWidget {
    Q_OBJECT
public:
    PlaybackOverlayView(TimelineModel& timeline, QWidget* parent, std::function<void()> reportDrawn);
    ~PlaybackOverlayView() override;

    /// Makes the timeline view make this overlay while the song plays with
    /// the overlay on.
    static void install();

    // State, for tests and the benchmark.
    double currentBeat() const { return currentBeat_; }
    double currentScrollX() const { return currentScrollX_; }
    bool hasDrawn() const { return drawn_; }
    bool isStickyLegendShown() const;
    const SnapshotTileStore& tiles() const { return *tiles_; }
    /// One frame's work: the beat, the scroll and the repaint of what moved.
    void advanceFrame();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double viewportWidth() const;
    double scrollLimit() const;
    double playheadScreenX() const;
    /// The scroll the picture is shown at: `currentScrollX_` to the step the
    /// backing store's pixels can move by.
    double shownScrollX() const;
    void scrollPicture(double oldShownX, double oldPlayheadX, bool oldLegend);
    void syncSnapshotIfNeeded();
    void requestVisibleTiles();
    void startFrames();
    void tileArrived(int key);
    void updateOnceReady();
    QRect spriteRect(double playheadX) const;
    void stop();
    void rebuildSprite();

    TimelineModel& timeline_;
    std::function<void()> reportDrawn_;
    std::unique_ptr<SnapshotTileStore> tiles_;
    Uuid loadedVersion_;
    bool loaded_ = false;
    bool running_ = false;
    bool drawn_ = false;
    bool stopped_ = false;
    double currentBeat_ = 0;
    double currentScrollX_ = 0;
    bool draggingPlayhead_ = false;
    double dragStartBeat_ = 0;
    double dragStartX_ = 0;
    QPixmap sprite_;
    QBasicTimer frameTimer_;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
