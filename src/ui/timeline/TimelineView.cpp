/*
 * Lays out the timeline panel as a column of the title row and a fixed-height area. In the area, a
 * free-floating container holds the ruler row and one TrackLaneRow per track, and is shifted left
 * by the shared scroll offset. Subscriptions drive three paths: a change in track count rebuilds
 * the lanes, block changes re-lay out the content and then update the overlay, and play or
 * overlay-flag changes update the overlay. updateOverlay makes the factory's overlay when the
 * condition holds. Only after the overlay reports a drawn frame does it hide the container and the
 * playhead and publish isPlaybackOverlayShown. Frame is raised after each such change so its
 * masked outline stays on top.
 */
#include "ui/timeline/TimelineView.h"

#include "core/NotificationBatch.h"
#include "model/PlaybackControllers.h"
#include "model/TimelineModel.h"
#include "ui/Fonts.h"
#include "ui/LabelRow.h"
#include "ui/Palette.h"
#include "ui/PaintSupport.h"
#include "ui/PatternSaveSheet.h"
#include "ui/timeline/PlayheadLineView.h"
#include "ui/timeline/TimelineTitleRow.h"
#include "ui/timeline/TimelineHorizontalMouseController.h"
#include "ui/timeline/TrackLaneRow.h"
#include "ui/timeline/VirtualizedMeasureStrip.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillaro {

namespace layout = timeline_layout;

namespace {

// Corner radius of the outer panel painted by paintEvent. areaRadius is the timeline area's own
// radius, used by Frame.
constexpr double panelRadius = 12;
constexpr double areaRadius = 8;
// Contents margins and spacing of the panel's vertical column.
constexpr int panelPaddingH = 12;
constexpr int panelPaddingV = 8;
constexpr int panelSpacing = 6;
// The frame's corner squares, with a point for the antialiasing.
const int frameCorner = layoutPoints(areaRadius) + 1;

// A function-local static, so one factory serves every TimelineView. An empty function makes
// updateOverlay skip overlay creation entirely.
TimelineView::PlaybackOverlayFactory& overlayFactory()
{
    static TimelineView::PlaybackOverlayFactory factory;
    return factory;
}

} // namespace

// The timeline area: its fill, and the viewport width it reports.
class TimelineView::Area : public QWidget {
public:
    Area(TimelineView& owner, QWidget* parent) : QWidget(parent), owner_(owner)
    {
        // Qt skips clearing beneath this widget, since paintEvent fills every dirty rectangle.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), colors::timelineAreaBackground());
    }
    // Each resize or show pushes the new width to the scroll controller and refits the overlay and
    // the frame.
    void resizeEvent(QResizeEvent*) override { owner_.reportViewportWidth(); }
    void showEvent(QShowEvent*) override { owner_.reportViewportWidth(); }

private:
    TimelineView& owner_;
};

// The ruler row: the column title and the strip of measure headers.
class TimelineView::RulerRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), colors::srgb(0.10, 0.10, 0.12));
        // When the dirty rectangle starts at or right of the header column, the fill is enough,
        // because the title lies inside that column.
        if (event->rect().left() >= layout::headerWidth)
            return;
        LabelRow title;
        title.parts = {LabelPart::makeText(QStringLiteral("トラック / MIDI出力先"), systemFont(11, FontWeight::bold))};
        title.color = colors::secondaryLabel();
        // The title is inset 12 points from the left and spans the rest of the header column,
        // vertically centred by the row's height.
        paintLabelRow(painter, title, QRectF(12, 0, layout::headerWidth - 12, height()), Qt::AlignLeft);
    }
};

// The rounded outline of the area, drawn over everything in it: the corners
// outside it take the panel's colour, so the content looks clipped. Masked
// to its edges and corners, so that the playback overlay's native surface can
// show its inside.
class TimelineView::Frame : public QWidget {
public:
    explicit Frame(QWidget* parent) : QWidget(parent)
    {
        // Clicks fall through to the lanes and ruler below. With no system background, only the
        // stroked border and the corner images appear.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const QRect bounds = rect();
        // The mask is a one-pixel ring along the edges plus four square patches. Everything inside
        // the ring is outside the mask. With side 9 on a 600×200 frame, the right-hand patches
        // start at x 591.
        QRegion edges = QRegion(bounds) - QRegion(bounds.adjusted(1, 1, -1, -1));
        // Clamping keeps the patches inside a frame smaller than a corner.
        const int side = std::min({frameCorner, bounds.width(), bounds.height()});
        // QRect's right() and bottom() are width − 1 and height − 1, hence the + 1 to put each
        // square flush with the far edges.
        for (const QPoint corner : {bounds.topLeft(), QPoint(bounds.right() - side + 1, bounds.top()),
                                    QPoint(bounds.left(), bounds.bottom() - side + 1),
                                    QPoint(bounds.right() - side + 1, bounds.bottom() - side + 1)})
            edges += QRect(corner, QSize(side, side));
        setMask(edges);
    }

    void paintEvent(QPaintEvent* event) override
    {
        const QRectF bounds(rect());
        QPainter painter(this);
        paintStraightBorder(painter, bounds, areaRadius, opaqueOver(colors::white(0.10), colors::timelineAreaBackground()));
        // The corners from images drawn once per scale: the overlay repaints
        // under them on every playback frame.
        const double ratio = devicePixelRatioF();
        // cornersRatio_ starts at 0, so the first paint always builds the images. After that they
        // are rebuilt only when the screen's pixel ratio changes.
        if (cornersRatio_ != ratio)
            makeCorners(ratio);
        const double r = areaRadius;
        for (int i = 0; i < 4; ++i) {
            // Even indices are left corners and indices below 2 are top corners, matching the
            // order of corners_. Each r×r image is drawn only where it meets the dirty rectangle.
            const QPointF at(i % 2 == 0 ? bounds.left() : bounds.right() - r, i < 2 ? bounds.top() : bounds.bottom() - r);
            if (QRectF(at, QSizeF(r, r)).intersects(QRectF(event->rect())))
                painter.drawImage(at, corners_[i]);
        }
    }

private:
    // Each corner's quarter circle (the panel's colour outside it, the
    // outline): top left, top right, bottom left, bottom right, each the
    // first one mirrored.
    void makeCorners(double ratio)
    {
        const double r = areaRadius;
        // The filled path runs from the square's corner along the top to r, arcs counter-clockwise
        // to (0, r) on the left edge, and closes back to the origin.
        QPainterPath outside;
        outside.moveTo(0, 0);
        outside.lineTo(r, 0);
        outside.arcTo(QRectF(0, 0, 2 * r, 2 * r), 90, 90);
        outside.closeSubpath();
        // Offset by half a point so the one-point pen falls on pixel centres. It runs one point
        // past the arc's ends along both edges.
        QPainterPath outline; // the rounded outline's, its pen half a point inside
        outline.moveTo(r + 1, 0.5);
        outline.arcTo(QRectF(0.5, 0.5, 2 * r, 2 * r), 90, 90);
        outline.lineTo(0.5, r + 1);
        // Rounded up so a fractional ratio still covers all r points. For example, r 8 at ratio
        // 1.3 gives 10.4, so 11 pixels.
        const int pixels = static_cast<int>(std::ceil(r * ratio));
        for (int i = 0; i < 4; ++i) {
            QImage corner(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
            corner.setDevicePixelRatio(ratio);
            corner.fill(Qt::transparent);
            QPainter painter(&corner);
            painter.setRenderHint(QPainter::Antialiasing);
            const bool left = i % 2 == 0;
            const bool top = i < 2;
            // Right and bottom corners shift by r and then mirror, so the top-left paths land in
            // the opposite corner of the same r×r image.
            painter.translate(left ? 0 : r, top ? 0 : r);
            painter.scale(left ? 1 : -1, top ? 1 : -1);
            painter.fillPath(outside, colors::panelBackground());
            painter.strokePath(outline, QPen(colors::white(0.10), 1));
            painter.end();
            corners_[i] = std::move(corner);
        }
        cornersRatio_ = ratio;
    }

    QImage corners_[4];
    double cornersRatio_ = 0;
};

void TimelineView::setPlaybackOverlayFactory(PlaybackOverlayFactory factory)
{
    overlayFactory() = std::move(factory);
}

TimelineView::TimelineView(TimelineModel& timeline, FretboardModel* fretboard, QWidget* parent)
    : QWidget(parent), timeline_(timeline), fretboard_(fretboard)
{
    // paintEvent paints only the bands around the area, and the area fills its own rectangle
    // opaquely.
    setAttribute(Qt::WA_NoSystemBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(panelPaddingH, panelPaddingV, panelPaddingH, panelPaddingV);
    column->setSpacing(panelSpacing);

    titleRow_ = new TimelineTitleRow(timeline_, fretboard_, this);
    column->addWidget(titleRow_);

    area_ = new Area(*this, this);
    // Fixed vertical policy: layOutContent sets the area's exact height from the track heights.
    area_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(area_);
    new TimelineMouseScrollAnchor(timeline_, TimelineMouseScrollZoneMode::timelineArea, area_);

    // The container is not in a layout, so followScroll can move it freely. It may be wider than
    // the area, which clips it.
    container_ = new QWidget(area_);
    container_->setAttribute(Qt::WA_NoSystemBackground);
    rulerRow_ = new RulerRow(container_);
    rulerRow_->setAttribute(Qt::WA_OpaquePaintEvent);
    new TimelineMouseScrollAnchor(timeline_, TimelineMouseScrollZoneMode::horizontalOnly, rulerRow_);
    rulerStrip_ = new VirtualizedMeasureRulerStrip(timeline_, fretboard_, layout::measureWidth,
                                                   TimelineVisibleRangeController::shared(), rulerRow_);
    rulerStrip_->move(layoutPoints(layout::headerWidth), 0);

    // The playhead is a child of the area, not of the container, so the container's offset does
    // not move it. It is given the shared scroll controller instead.
    playhead_ = new PlayheadLineView(PlayheadController::shared(), TimelineScrollController::shared(), timeline_,
                                     0, area_);
    // Created last among the area's children, so the frame starts on top. The later raise() calls
    // keep it above lanes and overlays added afterwards.
    frame_ = new Frame(area_);

    // The strips subscribed to the measures first; the container follows
    // their new width.
    subscriptions_ += timeline_.tracks.subscribe([this](const std::vector<Track>& tracks) {
        // Edits that keep the track count do not rebuild anything here.
        if (tracks.size() != laneCount_)
            rebuildLanes();
    });
    subscriptions_ += timeline_.blocks.subscribe(NotificationBatch::coalesced([this] {
        // Layout runs before updateOverlay, so a new overlay takes the area's updated rectangle.
        layOutContent();
        updateOverlay();
    }));
    subscriptions_.add(observeAll([this] { updateOverlay(); }, timeline_.isPlaying, timeline_.useGPUPlaybackOverlay));
    // Every change of the shared scroll offset moves the container again.
    subscriptions_ += TimelineScrollController::shared().changed.subscribe([this] { followScroll(); });

    // Each install ties one "showing" flag and one name to a pattern builder. The returned
    // subscriptions stay in the bag, so they end with the view.
    subscriptions_ += PatternSaveSheet::install(this, timeline_.showingSaveMelodyPatternAlert, timeline_.saveMelodyPatternName,
                                                [this] { return PatternSaveSheet::melodyPattern(timeline_); });
    subscriptions_ += PatternSaveSheet::install(this, timeline_.showingSavePatternAlert, timeline_.savePatternName,
                                                [this] { return PatternSaveSheet::rhythmPattern(timeline_); });
    subscriptions_ += PatternSaveSheet::install(this, timeline_.showingSaveRhythmGuitarPatternAlert,
                                                timeline_.saveRhythmGuitarPatternName,
                                                [this] { return PatternSaveSheet::rhythmGuitarPattern(timeline_); });

    // rebuildLanes also lays out the content. updateOverlay then sets the first visibility and the
    // published overlay flag.
    rebuildLanes();
    updateOverlay();
}

TimelineView::~TimelineView()
{
    // Subscriptions go first, so no callback reaches the view while it is being torn down. The
    // flag is then reset only if it is set, which avoids a needless notification.
    subscriptions_.clear();
    if (timeline_.isPlaybackOverlayShown.get())
        timeline_.isPlaybackOverlayShown.set(false);
}

double TimelineView::totalTimelineHeight() const
{
    return layout::totalTimelineHeight(static_cast<std::int64_t>(timeline_.tracks.get().size()));
}

bool TimelineView::isOverlayConditionMet() const
{
    return timeline_.isPlaying.get() && timeline_.useGPUPlaybackOverlay.get() && !timeline_.blocks.get().empty();
}

// Old lanes are hidden at once because deleteLater removes them only when control returns to the
// event loop.
void TimelineView::rebuildLanes()
{
    // A lane may be the one whose control changed the tracks.
    for (TrackLaneRow* lane : lanes_) {
        lane->hide();
        lane->deleteLater();
    }
    lanes_.clear();
    // Stored so the tracks subscription can compare the new count with the lanes that were built.
    laneCount_ = timeline_.tracks.get().size();
    for (std::size_t i = 0; i < laneCount_; ++i) {
        const auto index = static_cast<std::int64_t>(i);
        auto* lane = new TrackLaneRow(timeline_, fretboard_, index, layout::headerWidth, layout::col0Width,
                                      layout::fretColWidth, layout::trackHeight(index), container_);
        // Each lane sits at x 0 inside the scrolling container, at the layout's top for its index.
        lane->move(0, layoutPoints(layout::laneTop(index)));
        lane->show();
        lanes_.push_back(lane);
    }
    layOutContent();
}

void TimelineView::layOutContent()
{
    // The header column plus the ruler strip's current width, which the strip sizes from the
    // measures.
    const int width = layoutPoints(layout::headerWidth) + rulerStrip_->width();
    const double lanesHeight = totalTimelineHeight();
    rulerRow_->setFixedSize(width, layoutPoints(layout::rulerHeight));
    // The container stacks the ruler, the gap and all the lanes. The area's height is the lanes'
    // height plus the layout's extra height.
    container_->setFixedSize(width, layoutPoints(layout::rulerHeight + layout::rulerLaneGap + lanesHeight));
    area_->setFixedHeight(layoutPoints(lanesHeight + layout::areaExtraHeight));
    playhead_->setBarHeight(lanesHeight + layout::playheadExtraHeight);
    // The frame is refitted and raised, then followScroll reapplies the current offset to the new
    // container size.
    frame_->setGeometry(area_->rect());
    frame_->raise();
    followScroll();
}

void TimelineView::followScroll()
{
    // The offset is negated, so scrolling right moves the content left.
    container_->move(-layoutPoints(TimelineScrollController::shared().scrollOffsetX), 0);
    frame_->setGeometry(area_->rect());
}

void TimelineView::updateOverlay()
{
    const bool condition = isOverlayConditionMet();
    // An overlay is made only when the condition holds, none exists yet, and a factory is set.
    if (condition && !overlay_ && overlayFactory()) {
        // Each new overlay gets a fresh generation. Its callback holds that number and a QPointer,
        // so a report arriving after the view is gone or after the overlay was replaced is
        // ignored.
        const unsigned generation = ++overlayGeneration_;
        QPointer<TimelineView> self(this);
        overlay_ = overlayFactory()(timeline_, area_, [self, generation] {
            if (self)
                self->overlayHasDrawn(generation);
        });
        // Covering waits until this overlay reports its first frame.
        overlayDrawn_ = false;
        // The factory may return null, in which case nothing covers the lanes.
        if (overlay_) {
            // The frame's edges lie over its margins; what its corners
            // cover the overlay paints below them.
            overlay_->setContentsMargins(1, 1, 1, 1);
            overlay_->setGeometry(area_->rect());
            overlay_->show();
        }
    } else if (!condition && overlay_) {
        // Closing lets the overlay hand its scroll position back first.
        overlay_->close();
        overlay_->deleteLater();
        overlay_ = nullptr;
        overlayDrawn_ = false;
    }
    // Until the overlay has drawn, the container and playhead stay visible beneath it. The
    // playhead is also hidden when there are no blocks.
    const bool covered = isOverlayCovering();
    container_->setVisible(!covered);
    playhead_->setVisible(!covered && !timeline_.blocks.get().empty());
    // The flag is written only on a change, so unchanged states send no notification.
    if (timeline_.isPlaybackOverlayShown.get() != covered)
        timeline_.isPlaybackOverlayShown.set(covered);
    // Raised again so the frame stays above a newly shown overlay.
    frame_->raise();
}

void TimelineView::overlayHasDrawn(unsigned generation)
{
    // Ignores reports after the first one, reports from a superseded overlay, and reports arriving
    // after the overlay was closed.
    if (!overlay_ || overlayDrawn_ || generation != overlayGeneration_)
        return;
    overlayDrawn_ = true;
    // Runs updateOverlay again so the lanes and playhead are hidden now that the overlay covers
    // them.
    updateOverlay();
}

void TimelineView::reportViewportWidth()
{
    // Passes the area width and the measure column count derived from the number of blocks.
    TimelineScrollController::shared().updateViewportWidth(
        area_->width(), layout::measureColumnCount(static_cast<std::int64_t>(timeline_.blocks.get().size())));
    if (overlay_)
        overlay_->setGeometry(area_->rect());
    // The area exists before the frame and the overlay, so either may still be null when this runs
    // from a resize or show.
    if (frame_)
        frame_->setGeometry(area_->rect());
}

void TimelineView::paintEvent(QPaintEvent*)
{
    // The panel around the area: straight parts as plain rectangles, the
    // rounded corners antialiased.
    QPainter painter(this);
    const QRectF bounds(rect());
    const QRectF area(area_->geometry());
    const double r = panelRadius;
    const QColor fill = colors::panelBackground();
    const double w = bounds.width();
    const double h = bounds.height();
    // The top and bottom bands run between the corner radii, and the left and right bands run
    // between them vertically; each stops at the area. Empty bands are skipped, for example a
    // zero-height gap.
    for (const QRectF& band : {QRectF(r, 0, w - 2 * r, area.top()), QRectF(r, area.bottom(), w - 2 * r, h - area.bottom()),
                               QRectF(0, r, area.left(), h - 2 * r), QRectF(area.right(), r, w - area.right(), h - 2 * r)})
        if (band.width() > 0 && band.height() > 0)
            painter.fillRect(band, fill);
    paintStraightBorder(painter, bounds, r, opaqueOver(colors::white(0.08), fill));
    // The rounded rectangle is inset half a point so the one-point pen falls on pixel centres.
    paintCorners(painter, bounds, r, [&] {
        painter.setPen(QPen(colors::white(0.08), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    });
}

} // namespace quillaro
