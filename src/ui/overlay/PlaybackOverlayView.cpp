#include "ui/overlay/PlaybackOverlayView.h"

#include "audio/MIDIManager.h"
#include "core/PlaybackOverlayGeometry.h"
#include "model/PlaybackControllers.h"
#include "model/TimelineModel.h"
#include "model/TimelineSnapshotCache.h"
#include "ui/Palette.h"
#include "ui/overlay/PictureSurface.h"
#include "ui/overlay/SnapshotPainters.h"
#include "ui/overlay/SnapshotTileStore.h"
#include "ui/timeline/TimelineView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quillaro {

namespace {

// A frame per display refresh. Not the window's update requests: a widget
// window answers each of them by repainting all its widgets.
int frameIntervalMs(const QScreen* screen)
{
    const double hz = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60;
    return std::max(1, static_cast<int>(1000 / std::clamp(hz, 30.0, 240.0)));
}

// How far past the view a scroll paints the surface (points).
constexpr int paintAhead = 64;

double clampedScale(double ratio) { return std::isfinite(ratio) ? std::clamp(ratio, 1.0, 2.0) : 1.0; }

// The step of the shown scroll, in points: the least whole number of points
// that is a whole number of device pixels, so that the surface can be moved
// by it (0: none is, every scroll repaints).
int scrollStep(double ratio)
{
    for (int points = 1; points <= 4; ++points)
        if (std::abs(points * ratio - std::round(points * ratio)) < 1e-6)
            return points;
    return 0;
}

} // namespace

void PlaybackOverlayView::install()
{
    TimelineView::setPlaybackOverlayFactory(
        [](TimelineModel& timeline, QWidget* parent, std::function<void()> reportDrawn) -> QWidget* {
            return new PlaybackOverlayView(timeline, parent, std::move(reportDrawn));
        });
    TimelineSnapshotCache::shared().setInstrumentNames([] {
        std::vector<std::optional<std::string>> names;
        for (const auto& descriptor : MIDIManager::shared().activeTrackAUDescriptors.get())
            names.push_back(descriptor ? std::optional(descriptor->name) : std::nullopt);
        return names;
    });
}

PlaybackOverlayView::PlaybackOverlayView(TimelineModel& timeline, QWidget* parent, std::function<void()> reportDrawn)
    : QWidget(parent), timeline_(timeline), reportDrawn_(std::move(reportDrawn))
{
    setMouseTracking(true);
    // Until its first frame the overlay lets the live timeline be seen and used.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const double ratio = parent ? parent->devicePixelRatioF() : 1.0;
    QPointer<PlaybackOverlayView> self(this);
    tiles_ = std::make_unique<SnapshotTileStore>(clampedScale(ratio), [self](int key) {
        if (self)
            self->tileArrived(key);
    });
    // Ahead of the timeline's own wheel handling, which scrolls the lanes.
    qApp->installEventFilter(this);
    subscriptions_ += timeline_.gpuSnapshotRevision.subscribe([this](const Uuid&) { syncSnapshotIfNeeded(); });
    syncSnapshotIfNeeded();
    running_ = true;
}

PlaybackOverlayView::~PlaybackOverlayView()
{
    stop();
}

double PlaybackOverlayView::viewportWidth() const
{
    return overlay::viewportWidth(width(), TimelineScrollController::shared().viewportWidth);
}

double PlaybackOverlayView::scrollLimit() const
{
    const TimelineSnapshot* picture = tiles_->snapshot();
    return picture ? picture->layout.maxScrollOffsetX(viewportWidth()) : 0;
}

double PlaybackOverlayView::playheadScreenX() const
{
    const TimelineSnapshot* picture = tiles_->snapshot();
    return overlay::playheadX(picture ? picture->layout.headerWidth : snapshot::normalHeaderWidth, currentBeat_,
                              shownScrollX());
}

double PlaybackOverlayView::shownScrollX() const
{
    const int step = scrollStep(devicePixelRatioF());
    return step > 0 ? std::round(currentScrollX_ / step) * step : currentScrollX_;
}

bool PlaybackOverlayView::isStickyLegendShown() const
{
    const TimelineSnapshot* picture = tiles_->snapshot();
    return picture && overlay::isStickyLegendShown(picture->layout.folded, shownScrollX());
}

void PlaybackOverlayView::syncSnapshotIfNeeded()
{
    auto& cache = TimelineSnapshotCache::shared();
    if (!cache.snapshot() || (loaded_ && cache.version() == loadedVersion_))
        return;
    loaded_ = true;
    loadedVersion_ = cache.version();
    tiles_->load(cache.snapshot(), loadedVersion_);
    const snapshot::Layout& layout = tiles_->snapshot()->layout;

    overlay::InitialScrollInput in;
    in.centerFollow = timeline_.isCenterFollowEnabled.get();
    in.alreadyRunning = running_;
    in.currentScrollX = currentScrollX_;
    in.folded = layout.folded;
    in.headerWidth = layout.headerWidth;
    in.beat = timeline_.computeExactCurrentBeat(timeline_.mediaTime());
    in.location = timeline_.blockLocation(in.beat);
    in.liveScrollX = TimelineScrollController::shared().scrollOffsetX;
    in.viewportWidth = viewportWidth();
    in.limit = scrollLimit();
    currentBeat_ = in.beat;
    currentScrollX_ = overlay::initialScroll(in);
    rebuildSprite();
    requestVisibleTiles();
    if (drawn_) {
        updateAroundSurface(rect());
        surfacePainted_ = QRegion();
        showSurface();
    } else {
        updateOnceReady();
    }
}

void PlaybackOverlayView::requestVisibleTiles()
{
    tiles_->request(currentScrollX_, currentScrollX_ + std::max(width(), 1));
}

void PlaybackOverlayView::advanceFrame()
{
    if (!timeline_.isPlaying.get() || stopped_)
        return;
    syncSnapshotIfNeeded();
    const TimelineSnapshot* picture = tiles_->snapshot();
    if (!picture)
        return;
    const double oldShownX = shownScrollX();
    const double oldPlayheadX = playheadScreenX();
    currentBeat_ = timeline_.computeExactCurrentBeat(timeline_.mediaTime());
    const double limit = scrollLimit();
    if (timeline_.isCenterFollowEnabled.get())
        currentScrollX_ = std::clamp(picture->layout.beatX(currentBeat_) - viewportWidth() / 2, 0.0, limit);
    else
        currentScrollX_ = std::clamp(currentScrollX_, 0.0, limit);

    if (!drawn_) {
        requestVisibleTiles();
        updateOnceReady();
    } else if (shownScrollX() != oldShownX) {
        requestVisibleTiles();
        scrollPicture(oldShownX, oldPlayheadX);
    } else {
        // What moved by a device pixel or more is painted again.
        const double scale = devicePixelRatioF();
        if (std::lround(playheadScreenX() * scale) != std::lround(oldPlayheadX * scale)) {
            updateAroundSurface(QRegion(spriteRect(oldPlayheadX)) + spriteRect(playheadScreenX()));
            showSurface();
        }
    }
}

void PlaybackOverlayView::scrollPicture(double oldShownX, double oldPlayheadX)
{
    if (!drawn_)
        return;
    lastScrollDx_ = shownScrollX() - oldShownX;
    if (!surface_) {
        update();
        return;
    }
    // The surface moves; what lies under the widgets over the overlay is
    // painted again where it shows the picture (below it lies the plain
    // background), and the pinned legend where the playhead passes.
    const TimelineSnapshot* picture = tiles_->snapshot();
    const QRect rows(0, 0, width(), static_cast<int>(std::ceil(picture ? picture->layout.rows.totalHeight : height())));
    updateAroundSurface((coveredRegion() & rows) + spriteRect(oldPlayheadX) + spriteRect(playheadScreenX()));
    showSurface();
}

QRegion PlaybackOverlayView::coveredRegion() const
{
    // Its siblings stacked above it (the timeline's frame, masked to its
    // edges and corners): a native window would hide them.
    QRegion covered;
    if (const QWidget* parent = parentWidget()) {
        const QObjectList& siblings = parent->children();
        for (auto it = std::find(siblings.begin(), siblings.end(), this); it != siblings.end(); ++it) {
            const auto* above = qobject_cast<const QWidget*>(*it);
            if (!above || above == this || above->isWindow() || above->isHidden())
                continue;
            const QRegion mask = above->mask();
            covered += (mask.isEmpty() ? QRegion(above->rect()) : mask).translated(above->pos() - pos());
        }
    }
    // The margins lie under something opaque, but beside what covers the
    // contents (a rounded corner's edge is not opaque).
    const QRect inner = contentsRect();
    QRegion region;
    for (QRect r : covered & inner) {
        if (r.left() == inner.left())
            r.setLeft(0);
        if (r.right() == inner.right())
            r.setRight(width() - 1);
        if (r.top() == inner.top())
            r.setTop(0);
        if (r.bottom() == inner.bottom())
            r.setBottom(height() - 1);
        region += r;
    }
    return region;
}

QRegion PlaybackOverlayView::surfaceRegion() const
{
    QRegion region = QRegion(contentsRect()) - coveredRegion();
    if (isStickyLegendShown())
        region -= QRect(0, 0, static_cast<int>(std::ceil(snapshot::legendWidth)), height());
    return region;
}

void PlaybackOverlayView::updateAroundSurface(const QRegion& region)
{
    update(surface_ ? (region & (coveredRegion() + contentsRect())) - surfaceShape_ : region);
}

void PlaybackOverlayView::startSurface()
{
    QWindow* top = window()->windowHandle();
    if (surface_ || stopped_ || !top)
        return;
    // The clip: a window over the overlay's part that shows, holding the
    // wider surface.
    surfaceClip_ = new QWindow(top);
    surfaceClip_->setFlags(Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    surfaceClip_->create();
    surface_ = new PictureSurface(surfaceClip_, [this](QPainter& painter, const QRect& rect) {
        // The surface's origin in the overlay.
        const QPoint origin(static_cast<int>(std::lround(surfaceLeft_ - shownScrollX())), surfaceArea_.top());
        painter.translate(-origin);
        paintPicture(painter, rect.translated(origin), false);
    });
    surfaceArea_ = QRect();
    surfaceShape_ = QRegion();
    surface_->show(); // once its clip shows
    showSurface();
}

void PlaybackOverlayView::stopSurface()
{
    delete surfaceClip_; // and the surface in it
    surface_ = nullptr;
}

void PlaybackOverlayView::showSurface()
{
    if (!surface_)
        return;
    const QRegion shape = surfaceRegion();
    const QRect area = shape.boundingRect();
    const double shownX = shownScrollX();
    // A view wider than the view: a scroll past its ends, or a jump, places
    // it again at the scroll, three quarters of the margin on the side the
    // picture scrolls to (a quarter behind, for a small step back).
    const int margin = area.width();
    if (shape != surfaceShape_) {
        // What it no longer covers (the pinned legend coming) is painted by the overlay.
        update(surfaceShape_ - shape);
        surfaceShape_ = shape;
        if (area != surfaceArea_) {
            surfaceArea_ = area;
            surface_->resizeStore(QSize(std::max(area.width() + margin, 1), std::max(area.height(), 1)));
            surfacePainted_ = QRegion();
            surfaceSprite_ = QRect();
        }
    }
    const QRect bounds(QPoint(), surface_->size());
    double surfaceX = surfaceLeft_ - shownX; // in the overlay
    if (scrollStep(devicePixelRatioF()) == 0 || surfaceX > area.left() ||
        surfaceX + bounds.width() < area.right() + 1) {
        const int behind = lastScrollDx_ > 0 ? margin / 4 : lastScrollDx_ < 0 ? margin * 3 / 4 : margin / 2;
        surfaceLeft_ = shownX + area.left() - behind;
        surfaceX = surfaceLeft_ - shownX;
        surfacePainted_ = QRegion();
        surfaceSprite_ = QRect();
    }
    placeSurface(surfaceX);

    const QPoint toSurface(-static_cast<int>(std::lround(surfaceX)), -area.top());
    const QRect shown = area.translated(toSurface);
    const QRect sprite = spriteRect(playheadScreenX()).translated(toSurface) & bounds;
    QRegion dirty = QRegion(shown) - surfacePainted_;
    // What comes into view is painted a stretch ahead, on the side the
    // picture scrolls to: the frames after it paint none.
    if (!dirty.isEmpty() && lastScrollDx_ != 0)
        dirty = QRegion(shown.adjusted(lastScrollDx_ < 0 ? -paintAhead : 0, 0, lastScrollDx_ > 0 ? paintAhead : 0, 0) &
                        bounds) -
                surfacePainted_;
    // The sprite is drawn at the device pixel nearest the playhead: a move
    // within its rect may still shift it by a pixel.
    const long spriteAt = std::lround((playheadScreenX() + toSurface.x()) * devicePixelRatioF());
    if (sprite != surfaceSprite_ || spriteAt != surfaceSpriteAt_)
        dirty += (QRegion(surfaceSprite_) + sprite) & (surfacePainted_ + shown);
    surfaceSprite_ = sprite;
    surfaceSpriteAt_ = spriteAt;
    surfacePainted_ += dirty;
    surface_->paintNow(dirty);
}

void PlaybackOverlayView::placeSurface(double surfaceX)
{
    // The clip: the surface's shape where no ancestor cuts it off (the
    // timeline may lie partly out of its scroll area).
    const QPoint origin = mapTo(window(), QPoint());
    QRect cut = window()->rect();
    for (const QWidget* above = parentWidget(); above && !above->isWindow(); above = above->parentWidget())
        cut &= QRect(above->mapTo(window(), QPoint()), above->size());
    const QRegion shape = surfaceShape_.translated(origin) & cut;
    const QRect clip = shape.boundingRect();
    if (clip.isEmpty()) {
        surfaceClip_->hide();
        surface_->setShownRect(QRect());
        return;
    }
    if (surfaceClip_->geometry() != clip)
        surfaceClip_->setGeometry(clip);
    const QRegion mask = shape.rectCount() > 1 ? shape.translated(-clip.topLeft()) : QRegion();
    if (surfaceClip_->mask() != mask)
        surfaceClip_->setMask(mask);
    const QPoint surfaceOrigin = origin + QPoint(static_cast<int>(std::lround(surfaceX)), surfaceArea_.top());
    if (surface_->position() != surfaceOrigin - clip.topLeft())
        surface_->setPosition(surfaceOrigin - clip.topLeft());
    surface_->setShownRect(clip.translated(-surfaceOrigin));
    surfaceClip_->setVisible(isVisible());
}

QRect PlaybackOverlayView::spriteRect(double playheadX) const
{
    // The sprite is 24 points wide, centred on the playhead; a point either
    // side for the rounding of its position.
    const int left = static_cast<int>(std::floor(playheadX - 12)) - 1;
    return {left, 0, 24 + 3, height()};
}

void PlaybackOverlayView::updateOnceReady()
{
    // Until then the overlay is transparent: repainting it would repaint the
    // live timeline under it.
    if (tiles_->isReady(currentScrollX_, currentScrollX_ + width()))
        update();
}

void PlaybackOverlayView::tileArrived(int key)
{
    if (!drawn_) {
        updateOnceReady();
        return;
    }
    const TimelineSnapshot* picture = tiles_->snapshot();
    if (!picture)
        return;
    if (key == SnapshotTileStore::legendKey) { // shown in two places
        updateAroundSurface(rect());
        surfacePainted_ = QRegion();
        showSurface();
        return;
    }
    // Only a tile in view needs painting now.
    double x = 0;
    double width = snapshot::normalHeaderWidth;
    if (key >= 0) {
        const auto& tile = picture->layout.tiles.at(static_cast<std::size_t>(key));
        x = tile.x;
        width = tile.width;
    }
    const QRect shown = QRectF(x - shownScrollX(), 0, width, picture->layout.rows.totalHeight).toAlignedRect();
    if (!shown.intersects(rect()))
        return;
    updateAroundSurface(shown);
    if (surface_) {
        surfacePainted_ -= shown.translated(-static_cast<int>(std::lround(surfaceLeft_ - shownScrollX())),
                                            -surfaceArea_.top());
        showSurface();
    }
}

void PlaybackOverlayView::startFrames()
{
    if (stopped_)
        return;
    frameTimer_.start(frameIntervalMs(screen()), Qt::PreciseTimer, this);
}

void PlaybackOverlayView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != frameTimer_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    advanceFrame();
}

bool PlaybackOverlayView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::Wheel) {
        event->ignore();
        wheelEvent(static_cast<QWheelEvent*>(event));
        return event->isAccepted();
    }
    // The surface follows the overlay's place in its window.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && surface_ && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isAncestorOf(this))
        showSurface();
    return QWidget::eventFilter(watched, event);
}

bool PlaybackOverlayView::event(QEvent* event)
{
    if (event->type() == QEvent::ScreenChangeInternal) {
        rebuildSprite();
        update();
        surfaceArea_ = QRect(); // a new store at the new scale
        surfaceShape_ = QRegion();
        showSurface();
        if (frameTimer_.isActive())
            startFrames();
    }
    return QWidget::event(event);
}

void PlaybackOverlayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startFrames();
    showSurface();
}

void PlaybackOverlayView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (surfaceClip_)
        surfaceClip_->hide();
}

void PlaybackOverlayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rebuildSprite();
    requestVisibleTiles();
    showSurface();
}

void PlaybackOverlayView::rebuildSprite()
{
    const TimelineSnapshot* picture = tiles_->snapshot();
    const double height = std::max<double>(this->height(), picture ? picture->layout.rows.totalHeight : 0);
    const double H = std::max(height, 100.0);
    const double scale = clampedScale(devicePixelRatioF());
    QPixmap sprite(static_cast<int>(std::ceil(24 * scale)), static_cast<int>(std::ceil(H * scale)));
    if (sprite.isNull())
        return;
    sprite.setDevicePixelRatio(scale);
    sprite.fill(Qt::transparent);
    QPainter painter(&sprite);
    snapshot_paint::paintPlayheadSprite(painter, H);
    painter.end();
    sprite_ = std::move(sprite);
}

void PlaybackOverlayView::paintEvent(QPaintEvent* event)
{
    const TimelineSnapshot* picture = tiles_->snapshot();
    if (!picture)
        return;
    const double left = shownScrollX();
    const double right = left + width();
    // Until the tiles in view are painted the live timeline shows through.
    if (!drawn_ && !tiles_->isReady(left, right))
        return;

    // Rect by rect: a frame repaints strips far apart (the margins).
    QPainter painter(this);
    const bool legend = isStickyLegendShown();
    for (const QRect& rect : event->region()) {
        painter.setClipRect(rect);
        paintPicture(painter, rect, legend);
    }
    painter.end();

    if (!drawn_) {
        drawn_ = true;
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        setAttribute(Qt::WA_OpaquePaintEvent);
        // The timeline hides its lanes once this frame is out.
        QTimer::singleShot(0, this, [this] {
            startSurface();
            if (reportDrawn_)
                reportDrawn_();
        });
    }
}

void PlaybackOverlayView::paintPicture(QPainter& painter, const QRect& dirtyRect, bool stickyLegend) const
{
    const TimelineSnapshot* picture = tiles_->snapshot();
    if (!picture)
        return;
    const double left = shownScrollX();
    // The images in the dirty part, left to right, the sticky legend last.
    struct Placed {
        const QImage* image;
        QRectF target;
    };
    std::vector<Placed> placed;
    const QRectF dirty(dirtyRect);
    const auto place = [&](int key, double x) {
        if (const QImage* image = tiles_->image(key)) {
            const QRectF target(QPointF(x, 0), image->deviceIndependentSize());
            if (target.intersects(dirty))
                placed.push_back({image, target});
        }
    };
    place(SnapshotTileStore::headerKey, -left);
    if (picture->layout.folded)
        place(SnapshotTileStore::legendKey, snapshot::normalHeaderWidth - left);
    const auto [first, last] = picture->layout.tilesBetween(left + dirty.left(), left + dirty.right() + 1);
    for (std::size_t i = first; i < last; ++i)
        place(static_cast<int>(i), picture->layout.tiles[i].x - left);
    if (stickyLegend)
        place(SnapshotTileStore::legendKey, 0);

    // The background only where no image lies (below the picture, past its
    // end, a tile not painted yet).
    QRegion uncovered(dirtyRect);
    for (const Placed& p : placed)
        uncovered -= QRect(QPoint(static_cast<int>(std::ceil(p.target.left())), 0),
                           QPoint(static_cast<int>(std::floor(p.target.right())) - 1,
                                  static_cast<int>(std::floor(p.target.bottom())) - 1));
    for (const QRect& r : uncovered)
        painter.fillRect(r, colors::timelineAreaBackground());
    for (const Placed& p : placed)
        painter.drawImage(p.target.topLeft(), *p.image);
    painter.drawPixmap(QPointF(playheadScreenX() - 12, 0), sprite_);
}

void PlaybackOverlayView::closeEvent(QCloseEvent* event)
{
    stop();
    QWidget::closeEvent(event);
}

void PlaybackOverlayView::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    running_ = false;
    frameTimer_.stop();
    stopSurface();
    const TimelineSnapshot* picture = tiles_->snapshot();
    if (!picture || !drawn_)
        return; // the live timeline kept its own scroll
    overlay::HandBackInput in;
    in.centerFollow = timeline_.isCenterFollowEnabled.get();
    in.centerFollowOffset = in.centerFollow ? timeline_.computeCenterFollowOffset(currentBeat_) : 0;
    in.folded = picture->layout.folded;
    in.headerWidth = picture->layout.headerWidth;
    in.beat = currentBeat_;
    in.location = timeline_.blockLocation(currentBeat_);
    in.scrollX = currentScrollX_;
    in.measureCount = static_cast<int>(timeline_.blocks.get().size());
    in.liveViewportWidth = TimelineScrollController::shared().viewportWidth;
    const overlay::HandBack back = overlay::scrollHandBack(in);
    TimelineScrollController::shared().updateScroll(back.offset, back.targetIndex);
}

void PlaybackOverlayView::mousePressEvent(QMouseEvent* event)
{
    const TimelineSnapshot* picture = tiles_->snapshot();
    if (!picture || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    const auto press = overlay::decidePress(at.x(), at.y(), playheadScreenX(), shownScrollX(),
                                            picture->layout.headerWidth);
    switch (press.kind) {
    case overlay::Press::Kind::dragPlayhead:
        draggingPlayhead_ = true;
        dragStartBeat_ = currentBeat_;
        dragStartX_ = at.x();
        setCursor(Qt::ClosedHandCursor);
        break;
    case overlay::Press::Kind::seek: timeline_.seek(press.seekBeat); break;
    case overlay::Press::Kind::none: break;
    }
}

void PlaybackOverlayView::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    if (draggingPlayhead_) {
        timeline_.seek(overlay::dragBeat(dragStartBeat_, dragStartX_, x));
        return;
    }
    if (std::abs(x - playheadScreenX()) <= overlay::playheadGrabDistance)
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

void PlaybackOverlayView::mouseReleaseEvent(QMouseEvent*)
{
    if (!draggingPlayhead_)
        return;
    draggingPlayhead_ = false;
    unsetCursor();
}

void PlaybackOverlayView::leaveEvent(QEvent*)
{
    if (!draggingPlayhead_)
        unsetCursor();
}

void PlaybackOverlayView::wheelEvent(QWheelEvent* event)
{
    const bool precise = !event->pixelDelta().isNull();
    QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    // A mouse without a sideways wheel scrolls sideways with Shift.
    if (std::abs(delta.x()) <= 0.1 && event->modifiers().testFlag(Qt::ShiftModifier))
        delta = QPointF(delta.y(), 0);
    if (!tiles_->snapshot() || timeline_.isCenterFollowEnabled.get() || std::abs(delta.x()) <= 0.1) {
        event->ignore();
        return;
    }
    const double oldShownX = shownScrollX();
    const double oldPlayheadX = playheadScreenX();
    currentScrollX_ = overlay::wheelScroll(currentScrollX_, delta.x(), precise, scrollLimit());
    requestVisibleTiles();
    if (shownScrollX() != oldShownX)
        scrollPicture(oldShownX, oldPlayheadX);
    event->accept();
}

} // namespace quillaro
