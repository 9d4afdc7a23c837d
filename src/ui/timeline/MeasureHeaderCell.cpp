/*
 * Derives the state, layout, tooltip and click behaviour of one measure's ruler header from
 * TimelineModel, then paints and drives a widget from them. The free functions form a pipeline:
 * measureHeaderState reads the model, layoutMeasureHeader places the controls for that state, and
 * hitMeasureHeader maps a point to the part under it. MeasureHeaderCell keeps the last state and
 * layout, recomputes both in refresh() whenever one of the model values it observes changes, and
 * paints from a cached picture. A left click records the part under the press and acts on release
 * only if the release lands on that same part; right clicks open a context menu on press.
 */
#include "ui/timeline/MeasureHeaderCell.h"

#include "core/NotificationBatch.h"
#include "core/TimelineLayout.h"
#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/Fonts.h"
#include "ui/LabelRow.h"
#include "ui/PaintSupport.h"
#include "ui/Palette.h"
#include "ui/PointerGestures.h"
#include "ui/timeline/MeasureMenus.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace quillaro {

namespace {

// Horizontal gap from each cell edge to the outermost control.
constexpr double inset = 6;
constexpr double itemSpacing = 5;
// Height of the orange strip drawn at the top of loop-range headers; contentTop moves all controls
// down by it.
constexpr double loopBarHeight = 3;

// Shown numbers are one-based: measureIndex 0 prints 1.
QString measureNumber(const MeasureHeaderState& s) { return QString::number(s.measureIndex + 1); }

LabelRow menuButtonLabel(const MeasureHeaderState& s)
{
    LabelRow row;
    row.parts = {LabelPart::makeSymbol("plus.circle", 10), LabelPart::makeSymbol("chevron.down", 7).after(2)};
    row.color = s.inLoopRange ? colors::orange() : colors::cyan(0.85);
    return row;
}

LabelRow numberLabel(const MeasureHeaderState& s)
{
    LabelRow row;
    row.spacing = 3;
    row.color = s.inLoopRange ? colors::orange() : colors::white(0.85);
    if (s.inLoopRange)
        row.parts.push_back(LabelPart::makeSymbol("repeat.1", 9).inColor(colors::orange()));
    row.parts.push_back(LabelPart::makeText(QStringLiteral("小節 ") + measureNumber(s),
                                            systemFont(11, FontWeight::bold, FontDesign::monospaced)));
    return row;
}

Chip lengthBadgeChip(const MeasureHeaderState& s)
{
    Chip chip;
    chip.label.parts = {
        LabelPart::makeText(QString::fromStdString(s.lengthLabel),
                            systemFont(9, FontWeight::black, FontDesign::monospaced)),
        LabelPart::makeSymbol("chevron.down", 5.5).after(1.5),
    };
    chip.label.color = s.shortened ? colors::black() : colors::yellow(0.85);
    chip.style.fill = s.shortened ? colors::yellow() : colors::yellow(0.14);
    chip.style.paddingH = 4.5;
    chip.style.paddingV = 1.5;
    chip.style.cornerRadius = 3.5;
    return chip;
}

Chip upperStudioToggleChip(const MeasureHeaderState& s)
{
    // Syncing implies editing (see measureHeaderState), so it is tested first; otherwise the
    // editing look wins over the idle one.
    const char* symbol = s.syncing ? "arrow.triangle.2.circlepath"
                         : s.editing ? "checkmark.circle.fill"
                                     : "arrow.up.right.square";
    const QString word = s.syncing ? QStringLiteral("同期中") : s.editing ? QStringLiteral("編集中") : QStringLiteral("編集");
    Chip chip;
    chip.label.parts = {LabelPart::makeSymbol(symbol, 8.5),
                        LabelPart::makeText(word, systemFont(8.5, FontWeight::bold)).after(2)};
    chip.label.color = s.editing ? colors::black() : colors::cyan();
    chip.style.fill = s.editing ? colors::cyan() : colors::cyan(0.16);
    chip.style.paddingH = 5;
    chip.style.paddingV = 1.5;
    chip.style.cornerRadius = 3.5;
    return chip;
}

LabelRow removeLabel()
{
    LabelRow row;
    row.parts = {LabelPart::makeSymbol("xmark.circle.fill", 10)};
    row.color = colors::secondaryLabel(0.7);
    return row;
}

QRectF centredIn(double left, double top, double height, QSizeF size)
{
    // Places the left edge at left and centres the size vertically in the band from top to top +
    // height.
    return {left, top + (height - size.height()) / 2, size.width(), size.height()};
}

double contentTop(const MeasureHeaderState& s) { return s.inLoopRange ? loopBarHeight : 0; }

} // namespace

bool isMeasureInLoopRange(const TimelineModel& timeline, std::int64_t measureIndex)
{
    if (!timeline.isSectionLoopEnabled.get())
        return false;
    const auto count = static_cast<std::int64_t>(timeline.blocks.get().size());
    if (count == 0)
        return false;
    // The start is clamped into the measures but the end is only capped at the last one: with 8
    // measures, a start of 10 and an end of 12 both become 7, so only measure 7 is marked.
    const std::int64_t start = std::clamp<std::int64_t>(timeline.loopStartMeasure.get(), 0, count - 1);
    const std::int64_t end = std::min(timeline.loopEndMeasure.get(), count - 1);
    // max(start, end) keeps the range from being empty: a start of 3 with an end of 1 (or a
    // negative end) marks measure 3 alone.
    return start <= measureIndex && measureIndex <= std::max(start, end);
}

MeasureHeaderState measureHeaderState(const TimelineModel& timeline, std::int64_t measureIndex)
{
    MeasureHeaderState s;
    s.measureIndex = measureIndex;
    const MeasureList& blocks = timeline.blocks.get();
    // Placeholder columns (negative, or at or past the measure count) keep exists false and leave
    // shortened and lengthLabel at their defaults.
    s.exists = measureIndex >= 0 && measureIndex < static_cast<std::int64_t>(blocks.size());
    s.inLoopRange = isMeasureInLoopRange(timeline, measureIndex);
    s.editing = timeline.editingMeasureIndex.get() == measureIndex;
    // Syncing is only reported for the measure being edited, never on its own.
    s.syncing = s.editing && timeline.isRealtimeMeasureSyncEnabled.get();
    if (s.exists) {
        const MeasureBlock& block = blocks[static_cast<std::size_t>(measureIndex)];
        // A divisor above 1 (a fraction of a full measure) counts as shortened, matching the solid
        // yellow badge look.
        s.shortened = block.lengthDivisor > 1;
        s.lengthLabel = block.lengthLabel();
    }
    return s;
}

MeasureHeaderLayout layoutMeasureHeader(const MeasureHeaderState& s, double width)
{
    MeasureHeaderLayout layout;
    const double top = contentTop(s);
    // In loop-range headers the usable band shrinks by loopBarHeight, so the controls centre below
    // the orange strip.
    const double height = timeline_layout::rulerHeight - top;
    double x = inset;
    layout.measureMenu = centredIn(x, top, height, labelRowSize(menuButtonLabel(s)));
    x = layout.measureMenu.right() + itemSpacing;
    layout.number = centredIn(x, top, height, labelRowSize(numberLabel(s)));
    x = layout.number.right() + itemSpacing;
    // Placeholders stop here; their badge, toggle and remove rectangles stay default-constructed
    // with zero size, which QRectF::contains never matches, so clicks there fall through to the
    // background.
    if (!s.exists)
        return layout;
    layout.lengthBadge = centredIn(x, top, height, chipSize(lengthBadgeChip(s)));

    const QSizeF removeSize = labelRowSize(removeLabel());
    // Right-side controls are anchored to the cell width: with width 200 and a remove size 12
    // wide, the button's left edge sits at 200 - 6 - 12 = 182, and the toggle ends itemSpacing to
    // its left.
    layout.removeButton = centredIn(width - inset - removeSize.width(), top, height, removeSize);
    const QSizeF toggleSize = chipSize(upperStudioToggleChip(s));
    layout.upperStudioToggle =
        centredIn(layout.removeButton.left() - itemSpacing - toggleSize.width(), top, height, toggleSize);
    return layout;
}

MeasureHeaderHit hitMeasureHeader(const MeasureHeaderLayout& layout, QPointF p)
{
    // Tested right-side first, so in a column too narrow for the rectangles to stay apart, the
    // earlier test wins.
    if (layout.removeButton.contains(p))
        return MeasureHeaderHit::removeButton;
    if (layout.upperStudioToggle.contains(p))
        return MeasureHeaderHit::upperStudioToggle;
    if (layout.lengthBadge.contains(p))
        return MeasureHeaderHit::lengthBadge;
    if (layout.measureMenu.contains(p))
        return MeasureHeaderHit::measureMenu;
    // The number label and the gaps between controls are not hit targets, so clicks there seek
    // like the background.
    return MeasureHeaderHit::background;
}

QString measureHeaderToolTip(const MeasureHeaderState& s, MeasureHeaderHit hit)
{
    const QString n = measureNumber(s);
    switch (hit) {
    case MeasureHeaderHit::lengthBadge:
        return QStringLiteral("この小節の長さ（1 / 1/2 / 1/3 / 1/4 / 1/5）を変更・分割");
    case MeasureHeaderHit::upperStudioToggle:
        if (s.syncing)
            return QStringLiteral("上部スタジオとリアルタイム同期中（クリックで編集終了）");
        if (s.editing)
            return QStringLiteral("上部スタジオで編集中（クリックで編集終了）");
        return QStringLiteral("小節 ") + n + QStringLiteral(" を上部横置きスタジオへ引き込んで編集");
    default:
        return QStringLiteral("クリックで小節 ") + n +
               QStringLiteral(" の先頭へシーク / 右クリックでコピー・ペースト・リピート設定");
    }
}

MeasureHeaderCell::MeasureHeaderCell(TimelineModel& timeline, FretboardModel* fretboard, std::int64_t measureIndex,
                                     double measureWidth, QWidget* parent)
    : QWidget(parent), timeline_(timeline), fretboard_(fretboard), measureIndex_(measureIndex),
      measureWidth_(measureWidth), dropDelegate_{measureIndex, &timeline}
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    // Every model value that measureHeaderState reads is observed, so any change to them reaches
    // refresh(); the refresh() call below builds the first state and layout.
    subscriptions_.add(observeAll(NotificationBatch::coalesced([this] { refresh(); }), timeline_.blocks,
                                  timeline_.isSectionLoopEnabled,
                                  timeline_.loopStartMeasure, timeline_.loopEndMeasure,
                                  timeline_.editingMeasureIndex, timeline_.isRealtimeMeasureSyncEnabled));
    refresh();
}

bool MeasureHeaderCell::isInLoopRange() const { return isMeasureInLoopRange(timeline_, measureIndex_); }

void MeasureHeaderCell::refresh()
{
    MeasureHeaderState next = measureHeaderState(timeline_, measureIndex_);
    // The layout check forces the first refresh through: a default state can equal the computed
    // one (measure 0, all flags false), and without it the layout would never be built.
    if (next == state_ && !layout_.measureMenu.isEmpty())
        return;
    state_ = std::move(next);
    layout_ = layoutMeasureHeader(state_, measureWidth_);
    // The cached picture depends on state and layout, so it is dropped before the repaint request.
    picture_.invalidate();
    update();
}

void MeasureHeaderCell::activate(MeasureHeaderHit hit)
{
    switch (hit) {
    case MeasureHeaderHit::background:
        timeline_.seek(timeline_.blockStartBeat(measureIndex_));
        break;
    case MeasureHeaderHit::upperStudioToggle:
        if (!state_.exists)
            break;
        if (state_.editing) {
            // Clicking the toggle of the measure being edited ends the edit; starting one needs
            // the fretboard, so without it the click does nothing.
            timeline_.closeUpperStudioMeasureEdit(false);
        } else if (fretboard_) {
            timeline_.loadMeasureIntoUpperStudio(measureIndex_, *fretboard_);
        }
        break;
    case MeasureHeaderHit::removeButton:
        if (state_.exists)
            timeline_.removeBlock(measureIndex_);
        break;
    case MeasureHeaderHit::measureMenu:
        // The measure menu is the one control a placeholder also shows, so it opens without an
        // exists check.
        popUp(measureHeaderMeasureMenuItems(timeline_, fretboard_, measureIndex_),
              layout_.measureMenu.bottomLeft().toPoint());
        break;
    case MeasureHeaderHit::lengthBadge:
        if (state_.exists)
            popUp(measureHeaderLengthMenuItems(timeline_, measureIndex_), layout_.lengthBadge.bottomLeft().toPoint());
        break;
    }
}

void MeasureHeaderCell::popUp(const MenuItems& items, QPoint localPosition)
{
    popUpMenu(items, mapToGlobal(localPosition), this);
}

void MeasureHeaderCell::paintEvent(QPaintEvent*)
{
    // Kept between paints: the ruler repaints on every scroll frame, and what
    // a header shows changes only with refresh().
    QPainter target(this);
    const MeasureHeaderState& s = state_;
    // The background is computed outside the cached drawing because it is also passed to the
    // picture and used to flatten the border colour.
    const QColor background = s.inLoopRange ? opaqueOver(colors::orange(0.12), colors::srgb(0.10, 0.10, 0.12))
                                            : colors::srgb(0.11, 0.11, 0.13);
    picture_.paint(target, size(), background, [&](QPainter& painter) {
        const QRectF bounds(rect());
        if (s.inLoopRange)
            painter.fillRect(QRectF(0, 0, bounds.width(), loopBarHeight), colors::orange());

        paintLabelRow(painter, menuButtonLabel(s), layout_.measureMenu);
        paintLabelRow(painter, numberLabel(s), layout_.number);
        if (s.exists) {
            paintChip(painter, lengthBadgeChip(s), layout_.lengthBadge);
            paintChip(painter, upperStudioToggleChip(s), layout_.upperStudioToggle);
            paintLabelRow(painter, removeLabel(), layout_.removeButton);
        }

        // Editing outranks the loop colour, and either state doubles as a thicker border, 1.2
        // instead of 0.5.
        const QColor border = s.editing ? colors::cyan() : s.inLoopRange ? colors::orange(0.5) : colors::white(0.12);
        paintStraightBorder(painter, bounds, 0, opaqueOver(border, background),
                            s.editing || s.inLoopRange ? 1.2 : 0.5);
    });
}

void MeasureHeaderCell::mousePressEvent(QMouseEvent* event)
{
    // A press that isContextClick accepts, even one with the left button, opens the context menu
    // at once and is not recorded as a click; other non-left buttons are accepted and ignored.
    if (event->button() != Qt::LeftButton || isContextClick(event->button(), event->modifiers())) {
        if (isContextClick(event->button(), event->modifiers()))
            popUp(measureHeaderContextMenuItems(timeline_, fretboard_, measureIndex_), event->position().toPoint());
        event->accept();
        return;
    }
    // Only the part under the press is recorded; the action waits for the matching release.
    pressed_ = hitMeasureHeader(layout_, event->position());
    hasPress_ = true;
    event->accept();
}

void MeasureHeaderCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !hasPress_) {
        event->accept();
        return;
    }
    hasPress_ = false;
    // A click acts where it was pressed, if it ends on the same part.
    if (rect().contains(event->position().toPoint()) && hitMeasureHeader(layout_, event->position()) == pressed_)
        activate(pressed_);
    event->accept();
}

void MeasureHeaderCell::contextMenuEvent(QContextMenuEvent* event)
{
    // Right-clicks open the menu on press; a keyboard request opens it here.
    if (event->reason() != QContextMenuEvent::Mouse)
        popUp(measureHeaderContextMenuItems(timeline_, fretboard_, measureIndex_), event->pos());
    event->accept();
}

bool MeasureHeaderCell::event(QEvent* event)
{
    // Tooltips follow the part under the pointer; returning true marks the event handled so the
    // base class shows no other text.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(),
                           measureHeaderToolTip(state_, hitMeasureHeader(layout_, help->pos())), this);
        return true;
    }
    return QWidget::event(event);
}

// Drag and drop go to the drop delegate, built with this column's index and the timeline, so a
// drop applies to this measure.
void MeasureHeaderCell::dragEnterEvent(QDragEnterEvent* event) { dropDelegate_.dragEnter(*event); }

void MeasureHeaderCell::dragMoveEvent(QDragMoveEvent* event) { dropDelegate_.dragMove(*event); }

void MeasureHeaderCell::dropEvent(QDropEvent* event) { dropDelegate_.drop(*event); }

} // namespace quillaro
