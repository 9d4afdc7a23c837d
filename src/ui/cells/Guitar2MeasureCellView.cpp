/*
 * Shows and edits one measure's melody notes. Guitar2MeasureCellView draws the header: the part
 * label, the mute button, a selection-count badge and the menu chips. It re-reads the model
 * through subscriptions whenever blocks, display pitch, scroll trigger or selection change. Below
 * the header, Guitar2NoteGridView is a vertically scrolling piano roll whose top offset, topY_,
 * maps view points to content points. That offset is mirrored into the model's per-measure live
 * scroll map and, once manual scrolling pauses, stored as the measure's display pitch. Mouse input
 * runs a small gesture state machine: press chooses a tentative gesture, movement past a threshold
 * turns it into a marquee, drag or resize, and release commits to the model. Painting goes through
 * a cached picture that invalidate() drops.
 */
#include "ui/cells/Guitar2MeasureCellView.h"

#include "core/FretboardTheory.h"
#include "core/MeasureBlock.h"
#include "core/NotificationBatch.h"
#include "model/NoteAuditions.h"
#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/Fonts.h"
#include "ui/PaintSupport.h"
#include "ui/Palette.h"
#include "ui/PointerGestures.h"
#include "ui/cells/EmptyMeasurePlaceholder.h"
#include "ui/cells/Guitar2CellMenus.h"
#include "ui/cells/MeasureCellMuteButton.h"
#include "ui/cells/PianoRollGrid.h"
#include "ui/cells/SelectionCountChip.h"
#include "ui/cells/SubdivisionMenu.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quillaro {

namespace {

constexpr double headerPadding = 4;
constexpr double headerSpacing = 2;
constexpr double patternNameWidth = 46;
constexpr std::uint8_t noteAuditionVelocity = 90;
// Used only for wheels that report angle deltas. A standard 120-unit notch scrolls this many
// points.
constexpr double wheelStepPoints = 39; // three rows per notch

const char* const noteTooltip =
    "ドラッグで移動（複数選択時は一括移動） / 空白ドラッグで囲み選択 / Shift+クリックで追加選択 / 右端ドラッグで伸縮";

// black at 0.2 over the timeline's lane background
QColor cellBackground() { return opaqueOver(colors::black(0.2), colors::timelineAreaBackground()); }

QString partLabel() { return QStringLiteral("主旋律"); }
QFont partLabelFont() { return systemFont(8, FontWeight::bold); }

// A chip whose label and tint share one colour: the header menus.
Chip tintedChip(LabelRow label, QColor tint)
{
    Chip chip;
    label.color = tint;
    chip.label = std::move(label);
    chip.style.paddingH = 3;
    chip.style.paddingV = 1;
    chip.style.cornerRadius = 2;
    tint.setAlphaF(0.18f);
    chip.style.fill = tint;
    return chip;
}

Chip octaveChip(const char* symbol)
{
    Chip chip;
    chip.label.parts.push_back(LabelPart::makeSymbol(symbol, 6));
    chip.label.color = colors::yellow();
    chip.style.fixedWidth = 10;
    chip.style.fixedHeight = 13;
    chip.style.paddingH = 0;
    chip.style.paddingV = 0;
    chip.style.cornerRadius = 2;
    chip.style.fill = colors::yellow(0.15);
    return chip;
}

QString noteName(int pitch)
{
    // Pitches are clamped to 0–127 before the uint8 cast, so an out-of-range row value cannot wrap
    // around.
    return QString::fromStdString(FretboardTheory::noteName(static_cast<std::uint8_t>(std::clamp(pitch, 0, 127))));
}

const MeasureBlock* measureAt(const TimelineModel& timeline, std::int64_t index)
{
    const MeasureList& blocks = timeline.blocks.get();
    // A negative index or one past the end yields null. Callers treat that as "no measure here"
    // and show the placeholder.
    if (index < 0 || std::size_t(index) >= blocks.size())
        return nullptr;
    return &blocks[std::size_t(index)];
}

} // namespace

// ---- The cell ----

Guitar2MeasureCellView::Guitar2MeasureCellView(TimelineModel& timeline, std::int64_t trackIndex,
                                               std::int64_t blockIdx, double col0Width, double stepColWidth,
                                               double trackHeight, QWidget* parent)
    : QWidget(parent),
      timeline_(timeline),
      trackIndex_(trackIndex),
      blockIdx_(blockIdx),
      width_(col0Width + 4 * stepColWidth),
      trackHeight_(trackHeight),
      selection_(std::make_shared<MeasureNoteSelectionState>())
{
    // The cell fills its whole rectangle in paintEvent, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(sizeHint());

    // Created first, because layoutHeader places it right after the part label.
    muteButton_ = MeasureCellMuteButton::forMeasure(timeline_, blockIdx_, 1, this);

    selectionBadge_ = new ChipButton(this);
    // Clicking the badge clears the selection. The selection subscription below then hides the
    // badge again.
    connect(selectionBadge_, &QAbstractButton::clicked, this, [this] { selection_->selectedIds.set({}); });

    patternMenu_ = new ChipButton(this);
    patternMenu_->setToolTip(QStringLiteral("主旋律/アドリブの現在ポジション（ノート配置）を保存・読込"));
    patternMenu_->setMenuBuilder([this] { return melodymenus::patternMenu(timeline_, blockIdx_); });

    octaveDown_ = new ChipButton(octaveChip("chevron.down"), this);
    octaveDown_->setToolTip(QStringLiteral("小節 %1 の表示位置を1オクターブ下げる").arg(blockIdx_ + 1));
    connect(octaveDown_, &QAbstractButton::clicked, this,
            [this] { timeline_.shiftMeasureDisplayPitch(blockIdx_, -1); });

    rangeMenu_ = new ChipButton(this);
    rangeMenu_->setToolTip(QStringLiteral("主旋律/アドリブの表示音域ポジションを保存・移動"));
    rangeMenu_->setMenuBuilder([this] {
        const MeasureBlock* block = measure();
        return block ? melodymenus::displayRangeMenu(timeline_, blockIdx_, *block) : MenuItems{};
    });

    octaveUp_ = new ChipButton(octaveChip("chevron.up"), this);
    octaveUp_->setToolTip(QStringLiteral("小節 %1 の表示位置を1オクターブ上げる").arg(blockIdx_ + 1));
    connect(octaveUp_, &QAbstractButton::clicked, this, [this] { timeline_.shiftMeasureDisplayPitch(blockIdx_, 1); });

    subdivisionMenu_ = new ChipButton(this);
    subdivisionMenu_->setToolTip(QStringLiteral("小節の区切り等分数（4等分・8等分・12等分・16等分）を変更"));
    subdivisionMenu_->setMenuBuilder([this] {
        TimelineModel* model = &timeline_;
        return subdivisionMenuItems(
            melodymenus::subdivisionChoices, blockIdx_,
            [model] { return std::int64_t(model->blocks.get().size()); },
            [model](std::int64_t i, int n) { model->setGuitar2Subdivisions(i, n); });
    });

    // The grid sits under the header and gets the remaining height. The four step columns together
    // make up its drawable width next to the pitch column.
    grid_ = new Guitar2NoteGridView(*this, col0Width, 4 * stepColWidth, trackHeight - headerHeight);
    grid_->setGeometry(0, int(headerHeight), int(std::ceil(width_)), int(std::ceil(trackHeight - headerHeight)));

    // Changes to blocks go through NotificationBatch::coalesced before reaching refresh, while
    // display-pitch and scroll-trigger changes call refresh directly.
    subscriptions_.add(timeline_.blocks.subscribe(NotificationBatch::coalesced([this] { refresh(); })));
    subscriptions_.add(timeline_.guitar2DisplayPitch.subscribe([this](std::uint8_t) { refresh(); }));
    subscriptions_.add(timeline_.guitar2ScrollTrigger.subscribe([this](const Uuid&) { refresh(); }));
    // A selection change only relays the header (badge count) and repaints the grid; the rows are
    // not rebuilt.
    subscriptions_.add(selection_->selectedIds.subscribe([this](const std::set<Uuid>&) {
        layoutHeader();
        grid_->invalidate();
    }));
    subscriptions_.add(observeAll([this] { grid_->invalidate(); }, selection_->marqueeRect, selection_->groupDragOffset,
                                  selection_->isGroupDragging));
    refresh();
}

Guitar2MeasureCellView::~Guitar2MeasureCellView() = default;

QSize Guitar2MeasureCellView::sizeHint() const
{
    return {int(std::ceil(width_)), int(std::ceil(trackHeight_))};
}

const MeasureBlock* Guitar2MeasureCellView::measure() const { return measureAt(timeline_, blockIdx_); }

std::set<Uuid> Guitar2MeasureCellView::validSelection() const
{
    const MeasureBlock* block = measure();
    // Limits the shared selection to ids that belong to this measure's notes. Without a measure
    // the result is empty.
    return block ? selection_->validSelection(block->guitar2Notes) : std::set<Uuid>{};
}

void Guitar2MeasureCellView::auditionPitches(std::vector<std::uint8_t> pitches, std::uint8_t velocity,
                                             double duration) const
{
    noteaudition::playMelodyTrackNotesInTurn(timeline_.tracks.get(), pitches, velocity, duration);
}

void Guitar2MeasureCellView::refresh()
{
    const MeasureBlock* block = measure();
    // The selection badge is missing from this list because layoutHeader sets its visibility from
    // the selection count.
    for (QWidget* child : std::initializer_list<QWidget*>{grid_, muteButton_, patternMenu_, octaveDown_, rangeMenu_,
                                                          octaveUp_, subdivisionMenu_})
        child->setVisible(block != nullptr);
    if (block) {
        LabelRow pattern;
        pattern.spacing = 1;
        pattern.parts.push_back(
            LabelPart::makeText(QString::fromStdString(timeline_.melodyPatternNameForMeasure(blockIdx_)),
                                systemFont(7, FontWeight::bold))
                .limited(patternNameWidth, Qt::ElideRight));
        pattern.parts.push_back(LabelPart::makeSymbol("chevron.down", 4.5));
        patternMenu_->setChip(tintedChip(std::move(pattern), colors::orange()));

        LabelRow range;
        range.spacing = 1;
        range.parts.push_back(LabelPart::makeSymbol("pin.fill", 4.5));
        range.parts.push_back(LabelPart::makeText(noteName(timeline_.guitar2TargetPitch(blockIdx_)),
                                                  systemFont(7, FontWeight::bold)));
        range.parts.push_back(LabelPart::makeSymbol("chevron.down", 4.5));
        rangeMenu_->setChip(tintedChip(std::move(range), colors::yellow()));

        // The subdivision count is clamped by melodygrid before being shown, so an out-of-range
        // stored value displays as a valid choice.
        subdivisionMenu_->setChip(tintedChip(
            subdivisionLabel(melodygrid::clampedSubdivisions(block->guitar2Subdivisions), 7, 4.5), colors::cyan()));
    }
    layoutHeader();
    grid_->refresh();
    update();
}

void Guitar2MeasureCellView::layoutHeader()
{
    // The badge shows only for a selection of two or more, matching the group section of the note
    // menu.
    const int count = int(validSelection().size());
    selectionBadge_->setVisible(measure() && count >= 2);
    if (!measure())
        return;
    // Centres a widget vertically in the header at x and returns its right edge.
    auto place = [](QWidget* w, double x) {
        const QSize size = w->sizeHint();
        w->setGeometry(int(std::round(x)), int(std::round((headerHeight - size.height()) / 2)), size.width(),
                       size.height());
        return x + size.width();
    };
    // Left side: padding, then the part label's width rounded up, then a gap, then the mute button
    // and the badge.
    double x = headerPadding + std::ceil(QFontMetricsF(partLabelFont()).horizontalAdvance(partLabel())) + headerSpacing;
    x = place(muteButton_, x) + headerSpacing;
    if (count >= 2) {
        selectionBadge_->setChip(selectionCountChip(count, 6.5, 3, 2));
        selectionBadge_->setToolTip(QStringLiteral("選択中の %1 個のノート（クリックで選択解除）").arg(count));
        place(selectionBadge_, x);
    }
    // The menus stand at the right end.
    double right = width_ - headerPadding;
    // Right side, filled right to left. The order on screen is therefore pattern, octave down,
    // range, octave up, subdivision. Gaps of 1 keep the two octave buttons tight against the range
    // chip. For example, with width_ 200 the first chip ends at 196.
    auto placeFromRight = [&](QWidget* w, double gap) {
        right -= w->sizeHint().width();
        place(w, right);
        right -= gap;
    };
    placeFromRight(subdivisionMenu_, headerSpacing);
    placeFromRight(octaveUp_, 1);
    placeFromRight(rangeMenu_, 1);
    placeFromRight(octaveDown_, headerSpacing);
    placeFromRight(patternMenu_, headerSpacing);
}

void Guitar2MeasureCellView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF cell(0, 0, width_, trackHeight_);
    painter.fillRect(cell, cellBackground());
    if (const MeasureBlock* block = measure()) {
        const QRectF header(0, 0, width_, headerHeight);
        // A muted measure gets a red header and a dimmed label.
        const QColor headerFill = opaqueOver(block->isGuitar2Muted ? colors::red(0.24) : colors::black(0.4),
                                             cellBackground());
        painter.fillRect(header, headerFill);
        painter.setFont(partLabelFont());
        painter.setPen(block->isGuitar2Muted ? colors::white(0.45) : colors::white());
        painter.drawText(QRectF(headerPadding, 0, width_, headerHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         partLabel());
    } else {
        paintEmptyMeasurePlaceholder(painter, cell);
    }
    paintStraightBorder(painter, cell, 0, opaqueOver(colors::white(0.5), cellBackground()));
}

void Guitar2MeasureCellView::leaveEvent(QEvent* event)
{
    // When the pointer leaves, the grid applies any scroll it held back during a click edit.
    grid_->pointerLeftCell();
    QWidget::leaveEvent(event);
}

// ---- The piano roll ----

Guitar2NoteGridView::Guitar2NoteGridView(Guitar2MeasureCellView& cell, double col0Width, double gridWidth,
                                         double viewportHeight)
    : QWidget(&cell),
      cell_(cell),
      col0Width_(col0Width),
      gridWidth_(gridWidth),
      fallbackViewportHeight_(viewportHeight)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The timer is single-shot and restarted on every manual scroll, so a commit happens only
    // after scrolling has paused for manualScrollCommitMs.
    commitTimer_.setSingleShot(true);
    commitTimer_.setInterval(manualScrollCommitMs);
    connect(&commitTimer_, &QTimer::timeout, this,
            [this] { commitManualScroll(pendingCommitY_, pendingCommitViewport_); });
    // Any change to the single-note drag preview repaints the grid.
    dragSubscriptions_ =
        observeAll([this] { invalidate(); }, drag_.dragOffset, drag_.resizeWidthDelta, drag_.isDragging);
}

Guitar2NoteGridView::~Guitar2NoteGridView()
{
    // Stops a running drag auto-scroll before the view goes away.
    drag_.stopAutoScroll();
}

const MeasureBlock* Guitar2NoteGridView::measure() const { return cell_.measure(); }

std::span<const Guitar2Note> Guitar2NoteGridView::notes() const
{
    const MeasureBlock* block = measure();
    return block ? std::span<const Guitar2Note>(block->guitar2Notes) : std::span<const Guitar2Note>();
}

const Guitar2Note* Guitar2NoteGridView::noteById(const Uuid& id) const
{
    for (const Guitar2Note& n : notes())
        if (n.id == id)
            return &n;
    return nullptr;
}

QPointF Guitar2NoteGridView::gridPoint(QPointF viewPoint) const
{
    // Content point from a view point: x is measured from the end of the pitch column, and y adds
    // the scroll offset. For example, with col0Width_ 40 and topY_ 26, the view point (50, 10)
    // maps to (10, 36).
    return {viewPoint.x() - col0Width_, viewPoint.y() + topY_};
}

QPointF Guitar2NoteGridView::viewPoint(QPointF gridPoint) const
{
    return {gridPoint.x() + col0Width_, gridPoint.y() - topY_};
}

double Guitar2NoteGridView::scrollViewportHeight() const
{
    // Before the widget has a real height (10 or less), the height given at construction stands
    // in, so scroll clamping works on the first pass.
    return height() > 10 ? double(height()) : fallbackViewportHeight_;
}

void Guitar2NoteGridView::refresh()
{
    if (const MeasureBlock* block = measure()) {
        // Rows and geometry are rebuilt from the chord and melody notes. topY_ is then clamped,
        // because the content may have shrunk below the old offset.
        rows_ = melodygrid::pitchRows(block->guitarNotes, block->guitar2Notes);
        geometry_ = melodygrid::Geometry::make(gridWidth_, block->guitar2Subdivisions, rows_);
        topY_ = std::clamp(topY_, 0.0, melodyscroll::maxTopY(geometry_.contentHeight(), scrollViewportHeight()));
        // Abandons a gesture whose note no longer exists, so no later step looks up a stale id.
        if (gestureNote_ && !noteById(*gestureNote_))
            cancelGesture();
        syncScroll();
    } else {
        cancelGesture();
    }
    invalidate();
}

// ---- Scroll sync ----

void Guitar2NoteGridView::syncScroll()
{
    TimelineModel& timeline = cell_.timeline();
    const std::int64_t index = cell_.blockIdx();
    const Uuid trigger = timeline.guitar2ScrollTrigger.get();
    const std::uint8_t target = timeline.guitar2TargetPitch(index);
    // Both "last" values start empty, so on the first call only firstAttach can be true.
    const bool triggerChanged = lastTrigger_ && *lastTrigger_ != trigger;
    const bool targetChanged = lastTargetPitch_ && *lastTargetPitch_ != target;
    const bool firstAttach = !didInitialAttach_;
    lastTrigger_ = trigger;
    lastTargetPitch_ = target;
    // Acts only on the first attach, a new target pitch or a new scroll trigger. Any other refresh
    // leaves the scroll as it is.
    if (!(firstAttach || targetChanged || triggerChanged))
        return;
    // A target change caused by this view's own click edit does not scroll immediately; it is held
    // until the pointer leaves the cell.
    if (isClickEditing_ && !firstAttach) {
        holdScroll(target);
        return;
    }
    heldScrollPitch_.reset(); // another cause scrolls at once
    // Positioned on the next turn of the event loop, once the view has its size.
    QTimer::singleShot(0, this, [this, firstAttach, triggerChanged, target] {
        TimelineModel& timeline = cell_.timeline();
        const std::int64_t index = cell_.blockIdx();
        Guitar2ScrollRegistry::shared().registerScrollView(int(index), this);
        didInitialAttach_ = true;
        const auto live = timeline.guitar2LiveScrollY.find(index);
        // On first attach, a live offset saved by an earlier view of this measure is restored. A
        // trigger change, or a missing entry, centres on the target pitch instead.
        if (firstAttach && !triggerChanged && live != timeline.guitar2LiveScrollY.end())
            scrollProgrammatically(live->second);
        else
            centreOnTargetPitch(target);
    });
}

void Guitar2NoteGridView::toggleByClick(std::int64_t step, std::uint8_t pitch)
{
    // The flag is true only for the duration of the model call, so only a refresh that syncScroll
    // runs inside that call takes the hold path.
    isClickEditing_ = true;
    cell_.timeline().toggleGuitar2Note(cell_.blockIdx(), step, pitch);
    isClickEditing_ = false;
}

void Guitar2NoteGridView::holdScroll(std::uint8_t pitch)
{
    heldScrollPitch_ = pitch;
    // A rebuilt cell centres the target pitch instead of coming back here.
    cell_.timeline().guitar2LiveScrollY.erase(cell_.blockIdx());
}

void Guitar2NoteGridView::pointerLeftCell()
{
    // std::exchange clears the held pitch before centring, so a second leave does nothing.
    if (const auto pitch = std::exchange(heldScrollPitch_, std::nullopt); pitch && measure())
        centreOnTargetPitch(*pitch);
}

void Guitar2NoteGridView::centreOnTargetPitch(std::uint8_t pitch)
{
    const double viewport = scrollViewportHeight();
    // When all rows fit, there is nothing to centre; the current offset is just recorded as the
    // live scroll.
    if (viewport >= geometry_.contentHeight()) {
        cell_.timeline().guitar2LiveScrollY[cell_.blockIdx()] = topY_;
        return;
    }
    scrollProgrammatically(melodyscroll::centredTopY(geometry_.topPitch, pitch, viewport, geometry_.contentHeight()));
}

void Guitar2NoteGridView::scrollProgrammatically(double y)
{
    // The flag makes scrollChanged skip its commit and keep the held pitch, because this scroll
    // was not the user's.
    isProgrammaticScroll_ = true;
    setScrollTopY(y);
    isProgrammaticScroll_ = false;
    cell_.timeline().guitar2LiveScrollY[cell_.blockIdx()] = topY_;
}

void Guitar2NoteGridView::setScrollTopY(double y)
{
    const double clamped = std::clamp(y, 0.0, melodyscroll::maxTopY(geometry_.contentHeight(), scrollViewportHeight()));
    // An unchanged offset returns early, so scrollChanged and its commit timer run only on real
    // movement.
    if (clamped == topY_)
        return;
    topY_ = clamped;
    invalidate();
    scrollChanged();
}

void Guitar2NoteGridView::scrollChanged()
{
    const double viewport = scrollViewportHeight();
    // The live offset is always recorded, even in the cases that skip the commit below.
    cell_.timeline().guitar2LiveScrollY[cell_.blockIdx()] = topY_;
    if (!isProgrammaticScroll_)
        heldScrollPitch_.reset(); // the user moved the rows
    // Commits only manual scrolls made after attach, outside an auto-scrolling drag, and when the
    // content is taller than the viewport.
    if (isProgrammaticScroll_ || Guitar2ScrollRegistry::shared().isAutoScrollingDrag || !didInitialAttach_
        || viewport >= geometry_.contentHeight())
        return;
    pendingCommitY_ = topY_;
    pendingCommitViewport_ = viewport;
    commitTimer_.start();
}

void Guitar2NoteGridView::commitManualScroll(double y, double viewport)
{
    const MeasureBlock* block = measure();
    if (!block)
        return;
    // Turns the paused scroll offset into the pitch at the viewport's centre. The pitch is written
    // only if it differs, which avoids a model change that alters nothing.
    const std::uint8_t pitch = melodyscroll::centrePitch(y, viewport, geometry_.topPitch);
    if (block->guitar2DisplayPitch != pitch)
        storeDisplayPitch(pitch);
}

void Guitar2NoteGridView::storeDisplayPitch(std::uint8_t pitch)
{
    // Known before the model's change comes back, so this view does not scroll to it again.
    lastTargetPitch_ = pitch;
    const auto index = std::size_t(cell_.blockIdx());
    // The display pitch goes straight into the measure in blocks.
    cell_.timeline().blocks.mutate([&](MeasureList& list) { list.edit(index).guitar2DisplayPitch = pitch; });
}

void Guitar2NoteGridView::wheelEvent(QWheelEvent* event)
{
    if (!measure()) {
        event->ignore();
        return;
    }
    double dy = 0;
    // A pixel delta is used when one is present. Otherwise the angle delta is converted at 120
    // units per notch; for example, 120 gives dy = -39, which scrolls towards the top rows.
    if (!event->pixelDelta().isNull())
        dy = -event->pixelDelta().y();
    else
        dy = -event->angleDelta().y() / 120.0 * wheelStepPoints;
    // When Qt reports inverted deltas, the sign is flipped back so the rows move the same way
    // either way.
    if (event->inverted())
        dy = -dy;
    const double before = topY_;
    setScrollTopY(topY_ + dy);
    // At a limit the wheel goes on to scroll the window.
    if (topY_ == before && dy != 0)
        event->ignore();
    else
        event->accept();
}

// ---- Gestures ----

bool Guitar2NoteGridView::isGroupDrag() const
{
    if (!gestureNote_)
        return false;
    const std::set<Uuid> valid = cell_.validSelection();
    // A drag moves the whole selection only when the pressed note is part of a selection of more
    // than one.
    return valid.contains(*gestureNote_) && valid.size() > 1;
}

void Guitar2NoteGridView::mousePressEvent(QMouseEvent* event)
{
    // A press during a running gesture, such as a second button, is ignored so the first gesture
    // finishes cleanly.
    if (!measure() || gesture_ != Gesture::none) {
        event->ignore();
        return;
    }
    event->accept();
    const QPointF p = event->position();
    if (isContextClick(event->button(), event->modifiers())) {
        // Context clicks on the pitch column open no menu.
        if (p.x() >= col0Width_)
            contextMenu(p);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    pressPoint_ = p;
    trackedPointer_ = p;
    // A press in the pitch column becomes a pitchName gesture, which acts on release.
    if (p.x() < col0Width_) {
        gesture_ = Gesture::pitchName;
        return;
    }
    // pressTarget sorts the press into empty grid, note bar or resize handle. gestureNote_ keeps
    // the hit note's id for the rest of the gesture.
    const melodygrid::PressTarget target =
        melodygrid::pressTarget(geometry_, notes(), cell_.validSelection(), gridPoint(p));
    gestureNote_ = target.noteId;
    switch (target.kind) {
    case melodygrid::PressKind::emptyGrid: gesture_ = Gesture::emptyGrid; break;
    case melodygrid::PressKind::bar: gesture_ = Gesture::notePress; break;
    case melodygrid::PressKind::resizeHandle: gesture_ = Gesture::resizePress; break;
    }
}

void Guitar2NoteGridView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    if (gesture_ == Gesture::none)
        return;
    trackedPointer_ = p;
    const QPointF t = p - pressPoint_;
    switch (gesture_) {
    case Gesture::emptyGrid:
        // Each press gesture turns into its drag gesture only after moving past its threshold.
        // Below the threshold, release treats it as a click.
        if (!isDragDistance(pressPoint_, p, melodygrid::marqueeThreshold))
            return;
        gesture_ = Gesture::marquee;
        cell_.selection()->beginMarquee({});
        [[fallthrough]];
    case Gesture::marquee: {
        // The marquee is built in content coordinates and clipped to the grid, so it stays correct
        // while the roll is scrolled.
        const QRectF bounds(0, 0, gridWidth_, geometry_.contentHeight());
        const QRectF marquee = marqueeRect(gridPoint(pressPoint_), gridPoint(p), bounds);
        cell_.selection()->updateMarquee(marquee, melodygrid::notesInMarquee(geometry_, notes(), marquee));
        return;
    }
    case Gesture::notePress:
        if (!isDragDistance(pressPoint_, p, melodygrid::noteDragThreshold))
            return;
        gesture_ = Gesture::noteDrag;
        [[fallthrough]];
    case Gesture::noteDrag:
        noteDragChanged(t);
        return;
    case Gesture::resizePress:
        if (!isDragDistance(pressPoint_, p, melodygrid::resizeThreshold))
            return;
        gesture_ = Gesture::resize;
        [[fallthrough]];
    case Gesture::resize:
        // The resize preview needs the note's current length; if the note is gone, nothing is
        // previewed.
        if (const Guitar2Note* note = gestureNote_ ? noteById(*gestureNote_) : nullptr) {
            drag_.isDragging.set(true);
            drag_.resizeWidthDelta.set(
                melodygrid::liveResizeDelta(t.x(), geometry_.stepWidth(), geometry_.subdivisions, *note));
        }
        return;
    case Gesture::pitchName:
    case Gesture::none:
        return;
    }
}

void Guitar2NoteGridView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || gesture_ == Gesture::none)
        return;
    const QPointF p = event->position();
    const QPointF t = p - pressPoint_;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // The gesture is reset before it is handled, so a refresh during the model calls below sees no
    // gesture to cancel.
    const Gesture gesture = std::exchange(gesture_, Gesture::none);
    trackedPointer_.reset();
    switch (gesture) {
    case Gesture::pitchName: {
        // A pitch-name press that moved is dropped. A click toggles a note at step 0 on that row
        // and plays it.
        if (isDragDistance(pressPoint_, p, melodygrid::marqueeThreshold))
            break;
        const std::uint8_t pitch = geometry_.hit(gridPoint(p)).pitch;
        toggleByClick(0, pitch);
        cell_.auditionPitches({pitch}, Guitar2Note::kDefaultVelocity, 0.22);
        break;
    }
    case Gesture::emptyGrid: {
        auto& selection = *cell_.selection();
        const bool group = cell_.validSelection().size() >= 2;
        selection.selectedIds.set({});
        // With a group selected, a click on empty grid only clears the selection. Otherwise it
        // also toggles a note at the clicked cell.
        if (group)
            break;
        const melodygrid::Hit hit = geometry_.hit(gridPoint(p));
        toggleByClick(hit.step, hit.pitch);
        cell_.auditionPitches({hit.pitch}, Guitar2Note::kDefaultVelocity, 0.2);
        break;
    }
    case Gesture::marquee:
        cell_.selection()->endMarquee();
        break;
    case Gesture::notePress:
    case Gesture::resizePress:
        // A press on a bar or its handle that never moved acts as a click that selects the note.
        if (const Guitar2Note* note = gestureNote_ ? noteById(*gestureNote_) : nullptr)
            noteClicked(*note, shift);
        break;
    case Gesture::noteDrag:
        noteDragEnded(t);
        break;
    case Gesture::resize:
        resizeEnded(t.x());
        break;
    case Gesture::none:
        break;
    }
    gestureNote_.reset();
}

void Guitar2NoteGridView::noteClicked(const Guitar2Note& note, bool shift)
{
    auto& ids = cell_.selection()->selectedIds;
    if (shift)
        ids.mutate([&](std::set<Uuid>& s) {
            // Shift toggles membership: erase returns 0 when the id is absent, and the id is then
            // inserted.
            if (!s.erase(note.id))
                s.insert(note.id);
        });
    else
        ids.set({note.id});
    cell_.auditionPitches({note.note}, noteAuditionVelocity, 0.2);
}

void Guitar2NoteGridView::noteDragChanged(QPointF translation)
{
    const bool group = isGroupDrag();
    drag_.lastGlobalTranslation = translation;
    drag_.startAutoScrollIfNeeded(int(cell_.blockIdx()), &cell_.timeline(), group, cell_.selection());
    // The preview adds the scroll made since the drag began, so the notes follow the rows under
    // the pointer while auto-scroll runs. For example, a translation of (10, 5) with topY_ 52 and
    // a start of 26 gives (10, 31).
    const QPointF offset(translation.x(), translation.y() + (topY_ - drag_.dragStartScrollY));
    if (group) {
        auto& selection = *cell_.selection();
        selection.isGroupDragging.set(true);
        selection.groupDragOffset.set(offset);
    } else {
        drag_.dragOffset.set(offset);
    }
}

void Guitar2NoteGridView::noteDragEnded(QPointF translation)
{
    const bool group = isGroupDrag();
    // The offset is read before auto-scroll stops, so the move uses the position where the drag
    // ended.
    const double topNow = topY_;
    drag_.stopAutoScroll();
    const double scrolled = topNow - drag_.dragStartScrollY;
    const melodygrid::MoveDelta delta = melodygrid::moveDelta(translation, scrolled, geometry_.stepWidth());
    TimelineModel& timeline = cell_.timeline();
    const std::int64_t index = cell_.blockIdx();
    // Copied before the model calls, because a refresh they trigger can rebuild rows_. The old top
    // pitch is still needed below.
    const std::vector<std::uint8_t> pitchesBefore = rows_.pitches;
    const double viewport = scrollViewportHeight();
    if (group) {
        const std::set<Uuid> valid = cell_.validSelection();
        cell_.selection()->endGroupDrag();
        if (!delta.isZero()) {
            // Every selected note moves by the same steps. The row count is negated for the
            // model's pitch argument.
            const std::vector<std::uint8_t> moved = timeline.moveGuitar2Notes(index, valid, delta.steps, -delta.rows);
            if (!moved.empty())
                cell_.auditionPitches(moved, noteAuditionVelocity, 0.2);
        }
    } else {
        drag_.dragOffset.set(QPointF());
        const Guitar2Note* note = gestureNote_ ? noteById(*gestureNote_) : nullptr;
        if (note && !delta.isZero()) {
            const Uuid id = note->id;
            // singleMoveTarget turns the one note's delta into its new step and pitch, given the
            // measure's subdivisions.
            const melodygrid::NotePlace place = melodygrid::singleMoveTarget(*note, delta, geometry_.subdivisions);
            timeline.moveGuitar2Note(index, id, place.step, place.pitch);
            cell_.auditionPitches({place.pitch}, noteAuditionVelocity, 0.2);
        }
    }
    // A drag that scrolled the roll leaves the measure showing where it ended.
    if (std::abs(scrolled) > 1 && !pitchesBefore.empty() && measure())
        storeDisplayPitch(melodyscroll::centrePitch(topNow, viewport, pitchesBefore.front()));
}

void Guitar2NoteGridView::resizeEnded(double dx)
{
    const Guitar2Note* note = gestureNote_ ? noteById(*gestureNote_) : nullptr;
    // The live preview is cleared before the model call, so the new length is not drawn with the
    // old preview added on top.
    drag_.isDragging.set(false);
    drag_.resizeWidthDelta.set(0);
    if (!note)
        return;
    const Uuid id = note->id;
    cell_.timeline().updateGuitar2NoteDuration(
        cell_.blockIdx(), id, melodygrid::resizedLength(dx, geometry_.stepWidth(), geometry_.subdivisions, *note));
}

void Guitar2NoteGridView::cancelGesture()
{
    // Undoes whatever preview the running gesture left in the shared selection or the drag state.
    if (gesture_ == Gesture::marquee)
        cell_.selection()->endMarquee();
    if (gesture_ == Gesture::noteDrag || gesture_ == Gesture::resize) {
        drag_.stopAutoScroll();
        drag_.dragOffset.set(QPointF());
        drag_.resizeWidthDelta.set(0);
        cell_.selection()->endGroupDrag();
    }
    gesture_ = Gesture::none;
    gestureNote_.reset();
    trackedPointer_.reset();
}

void Guitar2NoteGridView::hideEvent(QHideEvent* event)
{
    // A hidden grid never gets the release event, so the gesture is cancelled here.
    cancelGesture();
    QWidget::hideEvent(event);
}

bool Guitar2NoteGridView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        const QPointF p = static_cast<QHelpEvent*>(event)->pos();
        const auto target = melodygrid::pressTarget(geometry_, notes(), cell_.validSelection(), gridPoint(p));
        // Tooltips depend on where the pointer is: the pitch column, a note, or neither, which
        // hides any tooltip shown.
        if (measure() && p.x() < col0Width_)
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                               QStringLiteral("音名クリックで第1拍に配置・試聴"), this);
        else if (measure() && target.noteId)
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), QString::fromUtf8(noteTooltip), this);
        else
            QToolTip::hideText();
        return true;
    }
    case QEvent::WindowDeactivate:
        // Deactivating the window can swallow the release event, so the gesture is cancelled.
        cancelGesture();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void Guitar2NoteGridView::contextMenu(QPointF viewPoint)
{
    const QPointF g = gridPoint(viewPoint);
    const std::set<Uuid> valid = cell_.validSelection();
    const melodygrid::PressTarget target = melodygrid::pressTarget(geometry_, notes(), valid, g);
    const Guitar2MeasureCellView* cell = &cell_;
    // The QPointer turns a choice made after the cell was destroyed into a no-op instead of a call
    // on a dead object.
    melodymenus::Audition audition = [cell = QPointer<const Guitar2MeasureCellView>(cell)](
                                         std::vector<std::uint8_t> pitches, std::uint8_t velocity, double duration) {
        if (cell)
            cell->auditionPitches(std::move(pitches), velocity, duration);
    };
    MenuItems items;
    if (const Guitar2Note* note = target.noteId ? noteById(*target.noteId) : nullptr)
        items = melodymenus::noteMenu(cell_.timeline(), cell_.blockIdx(), *note, cell_.selection(), valid, audition);
    else
        items = melodymenus::gridMenu(cell_.timeline(), cell_.blockIdx(), geometry_.hit(g), audition);
    // Picks the note menu when the point hits an existing note, and the grid menu otherwise.
    popUpMenu(items, mapToGlobal(viewPoint.toPoint()), this);
}

// ---- Painting ----

void Guitar2NoteGridView::invalidate()
{
    picture_.invalidate();
    update();
}

void Guitar2NoteGridView::paintEvent(QPaintEvent*)
{
    QPainter target(this);
    // The cached picture is redrawn only after invalidate(). Muted measures are drawn at 0.35
    // opacity.
    picture_.paint(target, size(), cellBackground(), [this](QPainter& painter) {
        if (const MeasureBlock* block = measure()) {
            painter.setClipRect(rect());
            if (block->isGuitar2Muted)
                painter.setOpacity(0.35);
            // Content is drawn in content coordinates, shifted up by the scroll offset.
            painter.translate(0, -topY_);
            paintContent(painter);
        }
    });
}

void Guitar2NoteGridView::paintContent(QPainter& painter) const
{
    const MeasureBlock& block = *measure();
    const double h = geometry_.contentHeight();
    // Only rows inside the viewport get labels: from ⌊topY_ / rowHeight⌋ to ⌊(topY_ + height) /
    // rowHeight⌋, capped at the last row.
    const int firstRow = std::max(0, int(topY_ / melodygrid::rowHeight));
    const int lastRow = std::min(geometry_.rowCount - 1, int((topY_ + height()) / melodygrid::rowHeight));
    paintPitchColumn(painter, firstRow, lastRow);

    painter.save();
    painter.translate(col0Width_, 0);
    drawBatchedPianoRollGrid(painter, QSizeF(gridWidth_, h), rows_.pitches, geometry_.subdivisions,
                             melodygrid::rowHeight, -1);
    paintNotes(painter);

    if (const auto& marquee = cell_.selection()->marqueeRect.get())
        paintSelectionMarquee(painter, *marquee);

    // The divisor is capped at 5. From 2 upward, everything past gridWidth_ / d is darkened and a
    // yellow line marks the boundary. For example, a width of 200 and d = 4 darken from x = 50.
    const std::int64_t d = std::min<std::int64_t>(block.lengthDivisor, 5);
    if (d >= 2) {
        const double sounding = gridWidth_ / double(d);
        painter.fillRect(QRectF(sounding, 0, std::max(0.0, gridWidth_ - sounding), h), colors::black(0.6));
        painter.fillRect(QRectF(sounding - 0.75, 0, 1.5, h), colors::yellow(0.9));
    }
    painter.restore();
}

void Guitar2NoteGridView::paintPitchColumn(QPainter& painter, double firstRow, double lastRow) const
{
    const double w = col0Width_;
    const double h = geometry_.contentHeight();
    const double R = melodygrid::rowHeight;
    if (rows_.pitches.empty() || w <= 0 || h <= 0)
        return;
    const MeasureBlock& block = *measure();
    const std::set<std::uint8_t> chord(block.guitarNotes.begin(), block.guitarNotes.end());
    painter.fillRect(QRectF(0, 0, w, h), colors::white(0.025));
    QPainterPath lines;
    QPainterPath cOutlines;
    for (int i = int(firstRow); i <= int(lastRow); ++i) {
        const int p = rows_.pitches[std::size_t(i)];
        const QRectF row(0, R * i, w, R);
        // C rows (pitch % 12 == 0) get a cyan tint and outline. Chord pitches take a grey fill
        // that wins over the C tint.
        const bool isC = p % 12 == 0;
        if (chord.contains(std::uint8_t(p)))
            painter.fillRect(row, colors::srgb(0.34, 0.35, 0.38));
        else if (isC)
            painter.fillRect(row, colors::cyan(0.15));
        if (isC) {
            cOutlines.addRect(row);
        } else {
            lines.moveTo(0, row.bottom());
            lines.lineTo(w, row.bottom());
        }
    }
    // The vertical line that separates the pitch column from the grid.
    lines.moveTo(w, 0);
    lines.lineTo(w, h);
    painter.strokePath(lines, QPen(colors::white(0.18), 0.5));
    painter.strokePath(cOutlines, QPen(colors::cyan(0.5), 0.5));

    for (int i = int(firstRow); i <= int(lastRow); ++i) {
        const int p = rows_.pitches[std::size_t(i)];
        const bool isChord = chord.contains(std::uint8_t(p));
        const bool isC = p % 12 == 0;
        painter.setFont(isChord || isC ? systemFont(7.5, FontWeight::black) : systemFont(6.5, FontWeight::medium));
        painter.setPen(isChord ? colors::white(0.92) : !isC ? colors::white(0.55) : colors::cyan());
        // Chord pitches are marked with a dot after the name.
        painter.drawText(QRectF(0, R * i, w, R), Qt::AlignCenter,
                         noteName(p) + (isChord ? QStringLiteral(" ●") : QString()));
    }
}

void Guitar2NoteGridView::paintNotes(QPainter& painter) const
{
    const auto& selection = *cell_.selection();
    const std::set<Uuid> valid = cell_.validSelection();
    const bool groupDragging = selection.isGroupDragging.get();
    struct Bar {
        const Guitar2Note* note;
        int z;
    };
    std::vector<Bar> bars;
    for (const Guitar2Note& n : notes()) {
        const bool selected = valid.contains(n.id);
        const bool own = gestureNote_ == n.id && drag_.isDragging.get();
        // Draw layers: a note the pointer is dragging or that moves with a group drag is 20, a
        // selected note 10, any other note 1. The stable sort keeps model order within a layer,
        // and higher layers are drawn later, on top.
        bars.push_back({&n, own || (selected && groupDragging) ? 20 : selected ? 10 : 1});
    }
    std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.z < b.z; });

    painter.setRenderHint(QPainter::Antialiasing);
    const QFont nameFont = systemFont(8, FontWeight::black);
    const double stepWidth = geometry_.stepWidth();
    for (const Bar& bar : bars) {
        const Guitar2Note& n = *bar.note;
        const bool selected = valid.contains(n.id);
        const bool own = gestureNote_ == n.id;
        const bool grouped = selected && groupDragging;
        const QPointF offset = grouped ? selection.groupDragOffset.get() : own ? drag_.dragOffset.get() : QPointF();
        const bool dragging = grouped || (own && drag_.isDragging.get());
        const double resize = own ? drag_.resizeWidthDelta.get() : 0;
        const QRectF place = geometry_.noteRect(n);
        const QRectF r(place.topLeft() + offset,
                       QSizeF(std::max(stepWidth, stepWidth * double(n.durationSteps) + resize), place.height()));
        QPainterPath shape;
        shape.addRoundedRect(r, 2, 2);
        painter.fillPath(shape, selected ? colors::srgb(0.24, 0.66, 0.98) : colors::srgb(0.18, 0.5, 0.88));
        painter.strokePath(shape, selected ? QPen(colors::yellow(), 1.8) : QPen(colors::white(0.8), 0.8));
        // The handle is drawn only on bars wide enough to hold it.
        if (r.width() >= resizeHandleMinimumBarWidth) {
            const double handle = resizeHandleWidth(r.width(), melodygrid::handleWidth);
            painter.fillRect(QRectF(r.right() - handle, r.top(), handle, r.height()), colors::white(0.45));
        }
        // While dragging, the label shows the pitch the vertical offset would land on.
        const std::uint8_t shown = dragging ? melodygrid::livePitch(n.note, offset.y()) : n.note;
        painter.setFont(nameFont);
        painter.setPen(colors::white());
        painter.save();
        painter.setClipRect(r);
        painter.drawText(QRectF(r.left() + 3, r.top(), std::max(r.width() - 3, 0.0), r.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, noteName(shown));
        painter.restore();
    }
}

} // namespace quillaro
