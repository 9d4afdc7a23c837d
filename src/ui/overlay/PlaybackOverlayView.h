#pragma once

// The playback overlay: while the song plays it shows the timeline from the
// snapshot's painted tiles, moved under a playhead sprite once per display
// refresh, at the beat of the sequencer's clock. Once its first frame is out
// the picture is shown by a native child window wider than the view (a
// surface) that the window system moves when the picture scrolls; a frame
// paints into it only what comes into view (a stretch ahead, so most frames
// paint none) and the playhead's old and new strips. A scroll past the
// surface's ends, or a jump, places it again at the scroll and paints what
// shows of it. The picture scrolls by whole device pixels (whole
// points at a device pixel ratio of 1 or 2). The surface leaves out the
// contents margins (edges under something opaque, left as they are), what
// the overlay's siblings stacked above cover of it (the timeline frame's
// corners) and the pinned legend: the overlay paints those itself. It stays
// transparent until the tiles it shows are painted, then reports its first
// frame. A press near the playhead drags it, a press on the ruler seeks, the
// wheel scrolls sideways unless the centre follow is on. When it closes it
// hands its scroll position back to the live timeline.

#include "core/Published.h"
#include "core/Uuid.h"

#include <QBasicTimer>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace quillaro {

class PictureSurface;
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
    /// The surface showing the picture inside the margins, once the first
    /// frame is out (a child of the window that clips it to what shows).
    const PictureSurface* surface() const { return surface_; }
    /// One frame's work: the beat, the scroll and the repaint of what moved.
    void advanceFrame();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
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
    /// surface can move by.
    double shownScrollX() const;
    void scrollPicture(double oldShownX, double oldPlayheadX);
    /// What its siblings stacked above it cover of its contents, with the
    /// margins beside that.
    QRegion coveredRegion() const;
    /// Where the surface shows: where nothing covers the overlay, right of
    /// the pinned legend.
    QRegion surfaceRegion() const;
    /// Repaints `region` of the overlay but where the surface shows.
    void updateAroundSurface(const QRegion& region);
    /// Paints the picture as shown in `dirtyRect` (overlay points).
    void paintPicture(QPainter& painter, const QRect& dirtyRect, bool stickyLegend) const;
    void startSurface();
    void stopSurface();
    /// Lays the surface out at the shown scroll and paints what of it shows
    /// and is not painted yet, and the playhead's strips.
    void showSurface();
    /// Puts the surface's window and its clip where the overlay shows.
    void placeSurface(double surfaceX);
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
    QPointer<QWindow> surfaceClip_;
    PictureSurface* surface_ = nullptr;
    QRegion surfaceShape_;      // the surfaceRegion() it was laid out for
    QRect surfaceArea_;         // its bounding rect
    double surfaceLeft_ = 0;    // the picture's x at its left edge
    QRegion surfacePainted_;    // its points that hold the picture
    QRect surfaceSprite_;       // where the sprite lies in it
    long surfaceSpriteAt_ = 0;  // the device pixel it is drawn at
    double lastScrollDx_ = 0;
    QBasicTimer frameTimer_;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
