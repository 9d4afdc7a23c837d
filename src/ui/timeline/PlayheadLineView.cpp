/*
 * Places, draws and drags the playhead bar widget. Changes to the playhead beat, the scroll or the
 * measures lead to reposition, and a notification batch merges changes that arrive together into
 * one call. reposition converts the beat to a content x through the timeline's block location and
 * the layout, subtracts the scroll and centres the frame on that x. Hover and drag flags trigger a
 * repaint that draws a cached bar image and a handle symbol. A drag keeps the global press point
 * in pressGlobal_ and the start beat in the controller, seeks on every move, and ends in endDrag,
 * which the destructor also calls.
 */
#include "ui/timeline/PlayheadLineView.h"

#include "core/NotificationBatch.h"
#include "core/TimelineLayout.h"
#include "model/PlaybackControllers.h"
#include "model/TimelineModel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/PointerGestures.h"
#include "ui/SymbolIcons.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace quillaro {

namespace {

// Size of the triangle handle symbol. handleRaise moves the handle above the widget's top edge, so
// painting clips its upper part.
constexpr double handleSize = 13;
constexpr double handleRaise = 6;
// Over the ruler only the bar itself takes the pointer, so the menu chip at
// the left edge of the measure under the playhead stays reachable.
constexpr double rulerHitWidth = 12;

} // namespace

double playheadContentX(const TimelineModel& timeline, double beat)
{
    // The beat is first split into a block index and a beat within that block, and the layout
    // turns this pair into an x on the columns.
    const BlockLocation location = timeline.blockLocation(beat);
    return timeline_layout::playheadContentX(location.blockIndex, location.localBeat);
}

double playheadDragBeat(const TimelineModel& timeline, double startBeat, double translationX)
{
    // The drag offset is added in content x and then converted back to a beat, so the result
    // follows the pointer across measures of different lengths.
    return timeline.editBeat(playheadContentX(timeline, startBeat) + translationX);
}

PlayheadLineView::PlayheadLineView(PlayheadController& playhead, TimelineScrollController& scrollController,
                                   TimelineModel& timeline, double height, QWidget* parent)
    : QWidget(parent), playhead_(playhead), scroll_(scrollController), timeline_(timeline)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::OpenHandCursor);
    setToolTip(QStringLiteral("赤バー（再生ヘッド）: マウスで掴んで左右へ自由にドラッグ移動できます"));
    setBarHeight(height);
    // Coalescing turns several changes in one batch into a single reposition.
    subscriptions_.add(observeAll(NotificationBatch::coalesced([this] { reposition(); }), playhead_.beat, scroll_.changed, timeline_.blocks));
    subscriptions_.add(observeAll([this] { update(); }, playhead_.isHovering, playhead_.isDragging));
    reposition();
}

PlayheadLineView::~PlayheadLineView()
{
    // Destroying the view during a drag ends the drag, which restores the override cursor and
    // clears the controller's drag state.
    if (pressGlobal_)
        endDrag();
    // The hover flag is cleared only while the pointer is over this view, because a destroyed
    // widget receives no leave event.
    if (playhead_.isHovering.get() && underMouse())
        playhead_.isHovering.set(false);
}

bool PlayheadLineView::isHighlighted() const { return playhead_.isHovering.get() || playhead_.isDragging.get(); }

void PlayheadLineView::setBarHeight(double height)
{
    const int barHeight = static_cast<int>(std::lround(height));
    resize(static_cast<int>(frameWidth), barHeight);
    const int ruler = static_cast<int>(timeline_layout::rulerHeight);
    // The mask takes the pointer only through a narrow strip over the ruler and the full frame
    // width below it. With a frame of 32 and a strip of 12, the strip starts at x = 10. std::max
    // keeps the lower rectangle from having a negative height when the bar is shorter than the
    // ruler.
    const int narrowLeft = static_cast<int>((frameWidth - rulerHitWidth) / 2);
    QRegion hitArea(narrowLeft, 0, static_cast<int>(rulerHitWidth), ruler);
    hitArea += QRegion(0, ruler, static_cast<int>(frameWidth), std::max(barHeight - ruler, 0));
    setMask(hitArea);
}

void PlayheadLineView::reposition()
{
    // Subtracting half the frame width puts the playhead's x at the centre of the frame, where the
    // bar is drawn.
    const double x = playheadContentX(timeline_, playhead_.beat.get()) - scroll_.scrollOffsetX - frameWidth / 2;
    move(static_cast<int>(std::lround(x)), 0);
}

QPixmap PlayheadLineView::barImage(bool highlighted) const
{
    const double ratio = devicePixelRatioF();
    const QSize size(static_cast<int>(frameWidth), height());
    // The cached image is reused while highlight, size and pixel ratio are unchanged.
    if (cachedBar_.highlighted == highlighted && cachedBar_.size == size && cachedBar_.ratio == ratio &&
        !cachedBar_.image.isNull())
        return cachedBar_.image;

    // The pixmap is allocated in device pixels and tagged with the ratio, so it draws at logical
    // size without blurring.
    QPixmap image(size * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QColor fill = highlighted ? colors::fromHex(QStringLiteral("#FF4545")) : colors::red();
    const double barWidth = highlighted ? 3 : 2;
    const double glowRadius = highlighted ? 4 : 2;
    const QColor glow = colors::red(highlighted ? 1.0 : 0.85);
    const double centre = frameWidth / 2;
    // A soft glow: widening bands of falling opacity, then the bar.
    constexpr int glowLayers = 4;
    // Bands are drawn from widest to narrowest. Band i spreads glowRadius * i / 4 on each side
    // with alpha scaled by 0.35 / i. When highlighted (radius 4), the outermost band spreads 4
    // points at 0.35/4 of the glow's alpha. Overlapping bands build up opacity towards the bar.
    for (int i = glowLayers; i >= 1; --i) {
        const double spread = glowRadius * i / glowLayers;
        QColor layer = glow;
        layer.setAlphaF(glow.alphaF() * 0.35 / i);
        painter.fillRect(QRectF(centre - barWidth / 2 - spread, 0, barWidth + 2 * spread, size.height()), layer);
    }
    painter.fillRect(QRectF(centre - barWidth / 2, 0, barWidth, size.height()), fill);
    painter.end();
    cachedBar_ = {highlighted, size, ratio, image};
    return image;
}

void PlayheadLineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool highlighted = isHighlighted();
    // The tall bar comes from an image drawn once per look and height.
    painter.drawPixmap(0, 0, barImage(highlighted));

    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = highlighted ? colors::fromHex(QStringLiteral("#FF4545")) : colors::red();
    const double side = symbolBoxSide(handleSize);
    const QRectF handle(frameWidth / 2 - side / 2, -handleRaise, side, side);
    // The shadow is drawn one point lower, before the coloured handle that covers it.
    drawSymbol(painter, handle.translated(0, 1), "arrowtriangle.down.fill", colors::black(0.8));
    drawSymbol(painter, handle, "arrowtriangle.down.fill", fill);
}

void PlayheadLineView::enterEvent(QEnterEvent*) { playhead_.isHovering.set(true); }

void PlayheadLineView::leaveEvent(QEvent*) { playhead_.isHovering.set(false); }

void PlayheadLineView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are ignored so they reach the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press only records the point. The drag begins when a move reaches minimumDragDistance, and
    // the override cursor is set at that moment.
    pressGlobal_ = event->globalPosition();
    event->accept();
}

void PlayheadLineView::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressGlobal_)
        return;
    const QPointF current = event->globalPosition();
    if (!playhead_.isDragging.get()) {
        if (!isDragDistance(*pressGlobal_, current, minimumDragDistance))
            return;
        playhead_.isDragging.set(true);
        QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
    }
    // The start beat is taken once per drag. Each move then applies the whole offset from the
    // press point, not the step since the last move.
    if (!playhead_.dragStartBeat)
        playhead_.dragStartBeat = playhead_.beat.get();
    timeline_.seek(playheadDragBeat(timeline_, *playhead_.dragStartBeat, current.x() - pressGlobal_->x()));
}

void PlayheadLineView::mouseReleaseEvent(QMouseEvent* event)
{
    // A left release always calls endDrag, which also clears a press that never became a drag.
    if (event->button() == Qt::LeftButton)
        endDrag();
}

void PlayheadLineView::endDrag()
{
    pressGlobal_.reset();
    // The cursor is restored only if dragging began, since only then was it overridden; this keeps
    // set and restore in pairs.
    if (playhead_.isDragging.get())
        QGuiApplication::restoreOverrideCursor();
    playhead_.dragStartBeat.reset();
    playhead_.isDragging.set(false);
}

} // namespace quillaro
