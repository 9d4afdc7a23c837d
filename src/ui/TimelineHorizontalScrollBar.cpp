/*
 * Builds the timeline's horizontal scroll bar from pure geometry helpers plus two widgets.
 * scrollBarGeometry derives thumb size and position, slot count and chevron states from measure
 * count, viewport, offset and track width. TimelineScrollTrack recomputes that geometry on every
 * paint and mouse event and drives the model: thumb drags go through startScrollBarDrag and
 * handleScrollBarDragChange, and track clicks through updateScroll. The bar owns the chevrons,
 * track and label. It refreshes them, coalesced, whenever the scroll controller or the timeline
 * blocks change.
 */
#include "ui/TimelineHorizontalScrollBar.h"

#include "core/NotificationBatch.h"
#include "core/SongPositions.h"
#include "core/TimelineScrollGeometry.h"
#include "core/TimelineScrollZones.h"
#include "model/PlaybackControllers.h"
#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/Fonts.h"
#include "ui/LabelRowView.h"
#include "ui/Palette.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace quillaro {

namespace {

constexpr double trackHeight = 12;
constexpr double minimumThumbWidth = 50;
constexpr double labelWidth = 85;
// Pixels per notch of a wheel that reports none of its own.
constexpr double angleUnitsPerNotch = 120;

// A disabled chevron gets a dimmed label and a fainter fill; the fixed 22×16 size keeps the layout
// steady either way.
Chip chevronChip(const char* symbol, bool canMove)
{
    Chip chip;
    LabelPart part = LabelPart::makeSymbol(symbol, 9);
    part.font = systemFont(9, FontWeight::bold);
    chip.label.parts.push_back(part);
    chip.label.color = canMove ? colors::white() : colors::secondaryLabel(0.3);
    chip.style.paddingH = 0;
    chip.style.paddingV = 0;
    chip.style.cornerRadius = 3;
    chip.style.fill = colors::white(canMove ? 0.1 : 0.04);
    chip.style.fixedWidth = 22;
    chip.style.fixedHeight = 16;
    return chip;
}

} // namespace

ScrollBarGeometry scrollBarGeometry(int measureCount, double viewportWidth, double offset, double trackWidth)
{
    ScrollBarGeometry g;
    // Slot count comes from the last timeline column, not directly from measureCount.
    g.slots = lastTimelineColumn(measureCount) + 1;
    g.viewport = std::max(viewportWidth, 1.0);
    g.content = std::max(totalTimelineContentWidth(measureCount), 1.0);
    g.maxScroll = std::max(g.content - g.viewport, 0.0);
    // Dividing by max(maxScroll, 1) and then clamping keeps the fraction in 0…1. The finiteness
    // check catches a NaN offset, which clamp would pass through.
    g.fraction = g.maxScroll > 0 ? std::clamp(offset / std::max(g.maxScroll, 1.0), 0.0, 1.0) : 0;
    if (!std::isfinite(g.fraction))
        g.fraction = 0;
    const double w = std::max(trackWidth, 0.0);
    // Proportional width, capped at the track, then raised to at least 50. Viewport 500, content
    // 2000 and track 400 give 100, so travel is 300, and a half-scrolled offset puts the thumb at
    // x 150.
    g.thumbWidth = std::max(std::min(g.viewport / g.content * w, w), minimumThumbWidth);
    g.travel = std::max(w - g.thumbWidth, 1.0);
    g.thumbX = g.travel * g.fraction;
    // scrollTargetIndex is 0-based, so adding 1 makes the label 1-based; the result is capped at
    // slots.
    g.currentSlot = std::min(scrollTargetIndex(offset, g.maxScroll, g.slots - 1) + 1, g.slots);
    g.canMoveLeft = offset > 0;
    g.canMoveRight = offset < g.maxScroll;
    return g;
}

ScrollTarget trackClickTarget(const ScrollBarGeometry& geometry, double x, double trackWidth)
{
    // A click maps its share of the track width straight to an offset. With x 100, width 400 and
    // maxScroll 1500 the offset is 375.
    const double ratio = std::clamp(x / std::max(trackWidth, 1.0), 0.0, 1.0);
    ScrollTarget target;
    target.offset = geometry.maxScroll * (std::isfinite(ratio) ? ratio : 0.0);
    target.index = scrollTargetIndex(target.offset, geometry.maxScroll, geometry.slots - 1);
    return target;
}

QString scrollPositionLabel(const ScrollBarGeometry& geometry)
{
    return QStringLiteral("小節 %1 / %2").arg(geometry.currentSlot).arg(geometry.slots);
}

double horizontalWheelScroll(QPointF pixelDelta, QPoint angleDelta)
{
    WheelScrollInput input;
    // Precise pixel deltas take priority; otherwise angle deltas are converted to notches of 120
    // units.
    input.precise = !pixelDelta.isNull();
    input.dx = input.precise ? pixelDelta.x() : angleDelta.x() / angleUnitsPerNotch;
    input.dy = input.precise ? pixelDelta.y() : angleDelta.y() / angleUnitsPerNotch;
    // Marks the input as horizontal-only, so vertical wheel turns over the bar also scroll
    // sideways.
    input.inHorizontalOnlyZone = true;
    // No scroll gives 0, which wheelEvent passes on to the parent.
    return wheelScrollDelta(input).value_or(0);
}

// ---- The track ----

class TimelineScrollTrack : public QWidget {
public:
    TimelineScrollTrack(TimelineModel& timeline, TimelineScrollController& scroll, QWidget* parent)
        : QWidget(parent), timeline_(timeline), scroll_(scroll)
    {
        setFixedHeight(int(trackHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(int(minimumThumbWidth));
    }

    ScrollBarGeometry geometryNow() const
    {
        // Nothing is cached: each call reads the live block count, viewport, offset and width.
        return scrollBarGeometry(int(timeline_.blocks.get().size()), scroll_.viewportWidth, scroll_.scrollOffsetX,
                                 width());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors::white(0.08));
        painter.drawRoundedRect(QRectF(0, 0, width(), trackHeight), 3, 3);
        const ScrollBarGeometry g = geometryNow();
        // The thumb is brighter while any drag is in progress, as shown by the shared flag.
        painter.setBrush(colors::white(scroll_.isDraggingThumb ? 0.62 : 0.42));
        painter.drawRoundedRect(QRectF(g.thumbX, 0, g.thumbWidth, trackHeight), 3, 3);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        const ScrollBarGeometry g = geometryNow();
        const double x = event->position().x();
        pressX_ = x;
        // Only a press on the thumb starts a drag. A press elsewhere just records x, and the jump
        // happens on release.
        dragging_ = x >= g.thumbX && x <= g.thumbX + g.thumbWidth;
        // Calling dragTo on the press sets the drag state even if the mouse never moves.
        if (dragging_)
            dragTo(x);
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (dragging_)
            dragTo(event->position().x());
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mouseReleaseEvent(event);
        if (dragging_) {
            // Clears both the local and the shared drag flags before signalling, so the repaint
            // sees the resting state.
            dragging_ = false;
            scroll_.isDraggingThumb = false;
            // Lets the thumb return to its resting colour.
            scroll_.changed.emit();
            update();
            return;
        }
        // A track click counts only when released inside the track, so moving off before release
        // cancels it.
        if (rect().contains(event->position().toPoint())) {
            const ScrollTarget target = trackClickTarget(geometryNow(), event->position().x(), width());
            scroll_.updateScroll(target.offset, target.index);
        }
    }

private:
    void dragTo(double x)
    {
        // startScrollBarDrag runs once per drag. Later moves pass the total displacement since the
        // press, together with the thumb's travel for the model to convert.
        if (!scroll_.isDraggingThumb) {
            scroll_.isDraggingThumb = true;
            timeline_.startScrollBarDrag();
        }
        timeline_.handleScrollBarDragChange(x - pressX_, geometryNow().travel);
    }

    TimelineModel& timeline_;
    TimelineScrollController& scroll_;
    double pressX_ = 0;
    bool dragging_ = false;
};

// ---- The bar ----

TimelineHorizontalScrollBar::TimelineHorizontalScrollBar(TimelineModel& timeline,
                                                         TimelineScrollController& scrollController, QWidget* parent)
    : QWidget(parent), timeline_(timeline), scroll_(scrollController)
{
    setToolTip(QString::fromUtf8(tooltipText));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 5, 16, 5);
    row->setSpacing(8);

    // Chevrons start in their disabled look; the refresh at the end of the constructor sets the
    // real states.
    left_ = new ChipButton(chevronChip("chevron.left", false), this);
    right_ = new ChipButton(chevronChip("chevron.right", false), this);
    track_ = new TimelineScrollTrack(timeline, scrollController, this);
    label_ = new LabelRowView({}, this);
    label_->setFixedWidth(int(labelWidth));
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(left_);
    row->addWidget(track_, 1);
    row->addWidget(right_);
    row->addWidget(label_);

    connect(left_, &QAbstractButton::clicked, this, [this] {
        // Steps one measure back, floored at 0.
        timeline_.scrollTimelineToMeasure(std::max<std::int64_t>(scroll_.scrollTargetIndex - 1, 0));
    });
    connect(right_, &QAbstractButton::clicked, this, [this] {
        // Steps one measure forward, capped at the last slot.
        timeline_.scrollTimelineToMeasure(std::min(scroll_.scrollTargetIndex + 1, geometryNow().slots - 1));
    });

    // Refreshes on scroll or block changes, coalesced so a burst of notifications triggers one
    // refresh; the bag keeps the subscriptions alive with the widget.
    subscriptions_.add(observeAll(NotificationBatch::coalesced([this] { refresh(); }), scroll_.changed, timeline_.blocks));
    refresh();
}

ScrollBarGeometry TimelineHorizontalScrollBar::geometryNow() const { return track_->geometryNow(); }
QAbstractButton* TimelineHorizontalScrollBar::leftButton() const { return left_; }
QAbstractButton* TimelineHorizontalScrollBar::rightButton() const { return right_; }
QWidget* TimelineHorizontalScrollBar::track() const { return track_; }
QString TimelineHorizontalScrollBar::labelText() const { return label_->text(); }

void TimelineHorizontalScrollBar::refresh()
{
    const ScrollBarGeometry g = geometryNow();
    // Chips are rebuilt because their colours, not just the enabled flag, encode whether a move is
    // possible.
    left_->setChip(chevronChip("chevron.left", g.canMoveLeft));
    left_->setEnabled(g.canMoveLeft);
    right_->setChip(chevronChip("chevron.right", g.canMoveRight));
    right_->setEnabled(g.canMoveRight);
    LabelRow label;
    label.color = colors::secondaryLabel();
    label.parts.push_back(
        LabelPart::makeText(scrollPositionLabel(g), systemFont(10, FontWeight::semibold, FontDesign::monospaced)));
    label_->setRow(label);
    // The thumb position lives in the geometry, so the track must repaint as well.
    track_->update();
}

void TimelineHorizontalScrollBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), colors::srgb(0.08, 0.08, 0.10));
}

void TimelineHorizontalScrollBar::wheelEvent(QWheelEvent* event)
{
    const double delta = horizontalWheelScroll(event->pixelDelta(), event->angleDelta());
    // A turn too small to count goes to the parent instead of being consumed.
    if (delta == 0)
        return QWidget::wheelEvent(event);
    timeline_.scrollTimelineBy(delta);
    event->accept();
}

} // namespace quillaro
