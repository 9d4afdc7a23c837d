/*
 * Paints one step grid and turns left-button presses into note edits through a StepNoteItems and a
 * shared MeasureNoteSelectionState. A press records its kind (empty grid, note body or resize
 * handle) and its point. Moves take effect only past that kind's threshold: gestureChanged then
 * updates the marquee, or the live offsets kept in the drag state and the selection. A release
 * goes to gestureEnded, which clears the gesture before it edits the model through the items.
 * Painting replays a kept picture that only invalidate drops, so each state change must call
 * invalidate to be seen. cancelGesture ends a press that was lost.
 */
#include "ui/cells/StepGridView.h"

#include "ui/GridContextMenu.h"
#include "ui/PaintSupport.h"
#include "ui/cells/NoteSelectionState.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace quillaro {

// Shown by event() while the pointer rests on a note's bar; over empty grid any tooltip is hidden
// instead.
const char* const StepGridView::noteTooltip =
    "ドラッグで移動（複数選択時は一括移動） / 空白ドラッグで囲み選択 / Shift+クリックで追加選択 / 右端ドラッグで伸縮 / "
    "未選択時クリックで削除";

StepGridView::StepGridView(std::unique_ptr<StepNoteItems> items, std::shared_ptr<MeasureNoteSelectionState> selection,
                           QWidget* parent)
    : QWidget(parent), items_(std::move(items)), selection_(std::move(selection)), drag_(std::make_unique<NoteDragState>())
{
    // Qt paints no background of its own; the kept picture is given colors_.background when it
    // paints.
    setAttribute(Qt::WA_NoSystemBackground);
    // The row count always comes from the items, never from a layout; setGridLayout overwrites it
    // the same way.
    layout_.rows = items_->rowCount();
    auto repaint = [this] { invalidate(); };
    // Each change to any of these four selection values drops the picture and repaints, whichever
    // code made the change.
    subscriptions_.add(observeAll(repaint, selection_->selectedIds, selection_->marqueeRect,
                                  selection_->groupDragOffset, selection_->isGroupDragging));
}

StepGridView::~StepGridView()
{
    // Ends a live marquee or group drag so the shared selection state is not left in the middle of
    // a gesture once this view is gone.
    cancelGesture();
}

void StepGridView::setGridLayout(const StepGridLayout& layout)
{
    layout_ = layout;
    layout_.rows = items_->rowCount();
    // The widget takes the rounded-up layout size from sizeHint.
    resize(sizeHint());
    invalidate();
}

void StepGridView::setNoteInset(double inset)
{
    inset_ = inset;
    invalidate();
}

void StepGridView::setColors(const StepGridColors& colors)
{
    colors_ = colors;
    invalidate();
}

void StepGridView::setLengthDivisor(std::int64_t divisor)
{
    // std::exchange returns the old value, so the grid repaints only when the divisor really
    // changes.
    if (std::exchange(lengthDivisor_, divisor) != divisor)
        invalidate();
}

void StepGridView::setDimmed(bool dimmed)
{
    if (std::exchange(dimmed_, dimmed) != dimmed)
        invalidate();
}

void StepGridView::setOutlineColor(std::optional<QColor> color)
{
    outline_ = color;
    invalidate();
}

void StepGridView::setActiveStep(std::optional<ActiveStep> active)
{
    // Two empty optionals count as equal, and two set ones are equal when step, fill and stroke
    // all match, so repeating the same step does not repaint.
    const auto same = [](const std::optional<ActiveStep>& a, const std::optional<ActiveStep>& b) {
        return a.has_value() == b.has_value()
               && (!a || (a->step == b->step && a->fill == b->fill && a->stroke == b->stroke));
    };
    if (same(activeStep_, active))
        return;
    activeStep_ = active;
    invalidate();
}

void StepGridView::setCellToggledHook(std::function<void(int row)> hook)
{
    cellToggled_ = std::move(hook);
}

void StepGridView::setGridMenuBuilder(std::function<MenuItems(GridCell)> builder)
{
    gridMenuBuilder_ = std::move(builder);
}

QSize StepGridView::sizeHint() const
{
    // Rounds up, so a layout 100.2 pt wide gets 101 pixels and the last column is not cut off.
    return {int(std::ceil(layout_.width)), int(std::ceil(layout_.height))};
}

void StepGridView::notesChanged()
{
    // Only a press on a note can go stale. If the pressed note's id is gone from the items, the
    // gesture is cancelled, so no drag or resize offset stays on a missing note.
    if (pressedNote_) {
        const std::vector<StepGridNote> current = items_->notes();
        const bool present = std::any_of(current.begin(), current.end(),
                                         [&](const StepGridNote& n) { return n.id == pressedNote_->id; });
        if (!present)
            cancelGesture();
    }
    invalidate();
}

void StepGridView::cancelGesture()
{
    // A marquee exists only once a grid press has passed its threshold, so it is ended only in
    // that case.
    if (press_ == Press::grid && active_)
        selection_->endMarquee();
    // Only a note-body press can start a group drag.
    if (press_ == Press::note && selection_->isGroupDragging.get())
        selection_->endGroupDrag();
    // The single-note offsets are reset in every case; resetting ones that are already zero does
    // no harm.
    drag_->dragOffset.set({});
    drag_->resizeWidthDelta.set(0);
    drag_->isDragging.set(false);
    press_ = Press::none;
    active_ = false;
    pressedNote_.reset();
    invalidate();
}

// ---- What is shown ----

std::vector<StepGridView::ShownNote> StepGridView::shownNotes() const
{
    // The stored selection is cut down to notes that exist and are shown, so a stale id is never
    // drawn as selected.
    const std::set<Uuid> valid = items_->validSelection();
    const StepNoteLook look = items_->look();
    const bool groupDragging = selection_->isGroupDragging.get();
    std::vector<ShownNote> shown;
    for (const StepGridNote& note : items_->notes()) {
        if (!layout_.shows(note))
            continue;
        ShownNote s;
        s.note = note;
        s.selected = valid.contains(note.id);
        // Whether this is the note under the press, on its body or on its handle.
        const bool dragged = pressedNote_ && pressedNote_->id == note.id;
        // A note is lifted while it is the single dragged note past the threshold, or while it is
        // selected during a group drag.
        const bool lifted = (dragged && drag_->isDragging.get()) || (s.selected && groupDragging);
        // During a group drag the selected notes follow the group offset. Otherwise only the
        // pressed note follows its own offset, and all other notes stay where they are.
        const QPointF offset = s.selected && groupDragging ? selection_->groupDragOffset.get()
                               : dragged                   ? drag_->dragOffset.get()
                                                           : QPointF();
        // Only the pressed note grows or shrinks with the live resize delta.
        const double resize = dragged ? drag_->resizeWidthDelta.get() : 0;
        s.bar = noteBar(layout_, note, look, inset_, resize).translated(offset);
        // A lifted note reports the row from shownRow with its vertical offset, so paintContent
        // colours and labels it as the row it would land on.
        s.row = lifted ? shownRow(note.row, offset.y(), layout_.rowHeight(), layout_.rows) : note.row;
        s.z = lifted ? 20 : s.selected ? 10 : 1;
        shown.push_back(s);
    }
    // stable_sort keeps model order among notes of equal z, so draw order is resting, then
    // selected, then lifted, and the last drawn is on top.
    std::stable_sort(shown.begin(), shown.end(), [](const ShownNote& a, const ShownNote& b) { return a.z < b.z; });
    return shown;
}

std::optional<StepGridView::NoteHit> StepGridView::noteAt(QPointF point) const
{
    // A point outside the grid's rectangle hits nothing, even where a bar reaches past the edge.
    if (!QRectF(0, 0, layout_.width, layout_.height).contains(point))
        return std::nullopt;
    const StepNoteLook look = items_->look();
    const std::vector<ShownNote> shown = shownNotes();
    // Walks from the last drawn to the first, so the note on top wins. The handle is tested before
    // the bar, so a point on both starts a resize.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (resizeHandle(it->bar, look).contains(point))
            return NoteHit{it->note, true};
        if (it->bar.contains(point))
            return NoteHit{it->note, false};
    }
    return std::nullopt;
}

QRectF StepGridView::shownBar(const Uuid& id) const
{
    // Builds every shown note on each call; an id the grid does not show yields an empty rect.
    for (const ShownNote& s : shownNotes())
        if (s.note.id == id)
            return s.bar;
    return {};
}

std::optional<int> StepGridView::shownRowOf(const Uuid& id) const
{
    for (const ShownNote& s : shownNotes())
        if (s.note.id == id)
            return s.row;
    return std::nullopt;
}

void StepGridView::invalidate()
{
    // Dropping the kept picture makes the next paint rerun paintContent; update alone would replay
    // the old picture.
    picture_.invalidate();
    update();
}

void StepGridView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    picture_.paint(painter, size(), colors_.background, [this](QPainter& p) { paintContent(p); });
}

void StepGridView::paintContent(QPainter& painter) const
{
    // The dimmed opacity covers everything painted after it (canvas, notes, marquee and shade)
    // until the outline sets full opacity again.
    if (dimmed_)
        painter.setOpacity(dimmedOpacity);
    paintStepGridCanvas(painter, layout_, colors_, activeStep_);
    const StepNoteLook look = items_->look();
    for (const ShownNote& s : shownNotes())
        paintNoteBar(painter, s.bar, look, items_->rowColor(s.row), items_->rowName(s.row), s.selected);
    if (const auto& marquee = selection_->marqueeRect.get())
        paintSelectionMarquee(painter, *marquee);
    // The shade is painted over the notes, so notes in steps the measure does not play look shaded
    // too.
    paintShortenedShade(painter, layout_, lengthDivisor_, colors_.shadeAlpha);
    if (outline_) {
        // The outline is always drawn at full opacity, even on a dimmed grid.
        painter.setOpacity(1);
        // A 1 pt column at the right edge and a 1 pt row at the bottom edge, inside the grid's
        // rectangle.
        painter.fillRect(QRectF(layout_.width - 1, 0, 1, layout_.height), *outline_);
        painter.fillRect(QRectF(0, layout_.height - 1, layout_.width, 1), *outline_);
    }
}

// ---- Pointer ----

void StepGridView::mousePressEvent(QMouseEvent* event)
{
    if (press_ != Press::none)
        cancelGesture(); // a press whose release never came
    // The context-menu path is tried first, so a press that opens a menu never starts a gesture;
    // the size argument is not used.
    if (openGridContextMenu(*this, *event, [this](QPointF p, QSizeF) { return contextMenuAt(p); })) {
        event->accept();
        return;
    }
    // Other buttons are ignored, so the event goes on to the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    pressPoint_ = event->position();
    // The press keeps a copy of the hit note, so the gesture keeps its original step, row and
    // length even while the model changes.
    if (const auto hit = noteAt(pressPoint_)) {
        press_ = hit->onHandle ? Press::handle : Press::note;
        pressedNote_ = hit->note;
    } else {
        press_ = Press::grid;
    }
}

void StepGridView::mouseMoveEvent(QMouseEvent* event)
{
    if (press_ == Press::none)
        return;
    const double threshold = press_ == Press::grid   ? marqueeThreshold
                             : press_ == Press::note ? noteDragThreshold
                                                     : noteResizeThreshold;
    // Once past the threshold the gesture stays active for the rest of the press, even if the
    // pointer comes back near its start.
    if (!active_ && !isDragDistance(pressPoint_, event->position(), threshold))
        return;
    active_ = true;
    // Shift is passed on each move, but gestureChanged uses it only when the marquee first begins.
    gestureChanged(event->position(), event->modifiers() & Qt::ShiftModifier);
}

void StepGridView::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button leaves a running left-button gesture as it is.
    if (press_ == Press::none || event->button() != Qt::LeftButton)
        return;
    gestureEnded(event->position(), event->modifiers() & Qt::ShiftModifier);
}

void StepGridView::hideEvent(QHideEvent* event)
{
    // A hidden widget never gets the release, so its gesture is dropped, not committed.
    cancelGesture();
    QWidget::hideEvent(event);
}

bool StepGridView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        if (noteAt(help->pos()))
            QToolTip::showText(help->globalPos(), QString::fromUtf8(noteTooltip), this);
        else
            QToolTip::hideText();
        // The tooltip event is handled here and not passed to QWidget::event.
        return true;
    }
    case QEvent::UngrabMouse:
    case QEvent::WindowDeactivate:
        // Losing the mouse grab or the window means no release will come, so the press is
        // cancelled.
        if (press_ != Press::none)
            cancelGesture();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void StepGridView::gestureChanged(QPointF point, bool shift)
{
    const QPointF translation = point - pressPoint_;
    switch (press_) {
    case Press::grid: {
        // The marquee starts on the first active move. With Shift, the valid selection at that
        // moment becomes the base that every later frame adds to; without it the base is empty.
        if (!selection_->marqueeRect.get())
            selection_->beginMarquee(shift ? items_->validSelection() : std::set<Uuid>{});
        const QRectF marquee = marqueeRect(pressPoint_, point, QRectF(0, 0, layout_.width, layout_.height));
        // Each move rebuilds the selection from the base, so notes the marquee no longer covers
        // are dropped again.
        std::set<Uuid> selected = selection_->marqueeBaseIds;
        selected.merge(notesInMarquee(layout_, items_->notes(), marquee, inset_));
        selection_->marqueeRect.set(marquee);
        items_->setSelection(std::move(selected));
        break;
    }
    case Press::note: {
        const std::set<Uuid> valid = items_->validSelection();
        // A group drag needs the pressed note to be selected together with at least one other
        // note.
        const bool group = valid.contains(pressedNote_->id) && valid.size() >= 2;
        // isDragging is set for group drags too; for a single note it is what makes shownNotes
        // lift it.
        drag_->isDragging.set(true);
        if (group) {
            selection_->isGroupDragging.set(true);
            selection_->groupDragOffset.set(translation);
        } else {
            drag_->dragOffset.set(translation);
        }
        break;
    }
    case Press::handle:
        drag_->resizeWidthDelta.set(liveResizeDelta(layout_, *pressedNote_, translation.x()));
        break;
    case Press::none:
        return;
    }
    invalidate();
}

void StepGridView::gestureEnded(QPointF point, bool shift)
{
    // The gesture's state is cleared before the model is edited: an edit
    // redraws the grid, which must not see a half-ended gesture.
    const Press press = press_;
    const bool active = active_;
    const std::optional<StepGridNote> note = pressedNote_;
    const QPointF translation = point - pressPoint_;
    const bool groupDrag = press == Press::note && selection_->isGroupDragging.get();
    const std::set<Uuid> valid = items_->validSelection();
    if (press == Press::grid && active)
        selection_->endMarquee();
    press_ = Press::none;
    active_ = false;
    pressedNote_.reset();

    // A press that never passed its threshold counts as a click.
    if (!active) {
        if (press == Press::grid)
            gridClicked(pressPoint_);
        else if (note)
            noteClicked(*note, shift);
    } else if (press == Press::note) {
        // The group move runs only if, at release, the pressed note is still selected among two or
        // more notes. Offsets are turned into whole steps and rows.
        if (groupDrag && valid.contains(note->id) && valid.size() >= 2) {
            const int steps = roundedUnits(translation.x(), layout_.stepWidth());
            const int rows = roundedUnits(translation.y(), layout_.rowHeight());
            std::vector<int> moved;
            // A drag that rounds to zero in both directions edits nothing, and moved stays empty,
            // so nothing is auditioned.
            if (steps != 0 || rows != 0)
                moved = items_->moveGroup(valid, steps, rows);
            // The group drag is ended only after moveGroup; then the rows that moveGroup returned
            // are sounded.
            selection_->endGroupDrag();
            items_->auditionRows(moved);
        } else {
            // A group drag whose selection fell below two notes ends here and is committed as a
            // single-note move instead.
            if (groupDrag)
                selection_->endGroupDrag();
            noteDragEnded(*note, translation);
        }
    } else if (press == Press::handle) {
        const std::int64_t length = resizedLength(layout_, *note, translation.x());
        // The live delta is cleared before setLength, so the redraw from the edit does not add it
        // to the new length.
        drag_->resizeWidthDelta.set(0);
        items_->setLength(note->id, length);
    }
    drag_->dragOffset.set({});
    drag_->resizeWidthDelta.set(0);
    drag_->isDragging.set(false);
    invalidate();
}

void StepGridView::noteDragEnded(const StepGridNote& note, QPointF translation)
{
    const int steps = roundedUnits(translation.x(), layout_.stepWidth());
    const int rows = roundedUnits(translation.y(), layout_.rowHeight());
    const NoteTarget target = singleMoveTarget(layout_, note, translation);
    const bool elsewhere = target.step != note.stepIndex || target.row != note.row;
    // Items that move only to another place compare singleMoveTarget with the note's own step and
    // row. Other items need a rounded offset that is not zero. When the test fails the model is
    // left alone, and gestureEnded resets the offsets.
    if (items_->movesOnlyToAnotherPlace() ? !elsewhere : (steps == 0 && rows == 0))
        return;
    // The offset is cleared before moveOne, so the redraw from the edit does not add the old
    // offset to the new position.
    drag_->dragOffset.set({});
    items_->moveOne(note.id, target.step, target.row);
    items_->auditionRows({target.row});
}

void StepGridView::gridClicked(QPointF point)
{
    // While any valid selection exists, a click on empty grid only deselects; a note is toggled
    // only when nothing was selected.
    const bool anySelected = !items_->validSelection().empty();
    items_->setSelection({});
    if (anySelected)
        return;
    const GridCell cell = layout_.cellAt(point);
    items_->toggleAt(cell.row, cell.step);
    if (cellToggled_)
        cellToggled_(cell.row);
}

void StepGridView::noteClicked(const StepGridNote& note, bool shift)
{
    // Starts from the stored selection, not the valid one, so selected ids the grid does not show
    // are kept.
    std::set<Uuid> selected = items_->storedSelection();
    switch (decideNoteClick(shift, !items_->validSelection().empty())) {
    case NoteClick::toggleSelection:
        // erase returns 0 when the id was not selected, so the note is added instead.
        if (!selected.erase(note.id))
            selected.insert(note.id);
        items_->setSelection(std::move(selected));
        items_->auditionRows({note.row});
        break;
    case NoteClick::clearSelection:
        items_->setSelection({});
        break;
    case NoteClick::deleteNote:
        // The id leaves the selection before the note is removed.
        selected.erase(note.id);
        items_->setSelection(std::move(selected));
        items_->removeOne(note.id);
        break;
    }
}

// ---- Menus ----

MenuItems StepGridView::contextMenuAt(QPointF point)
{
    if (const auto hit = noteAt(point))
        return noteMenu(hit->note);
    return gridMenu(layout_.cellAt(point));
}

MenuItems StepGridView::gridMenu(GridCell cell)
{
    // Without a builder, empty grid has an empty menu.
    return gridMenuBuilder_ ? gridMenuBuilder_(cell) : MenuItems{};
}

MenuItems StepGridView::noteMenu(const StepGridNote& note)
{
    StepNoteItems& items = *items_;
    const std::set<Uuid> valid = items.validSelection();
    NoteMenuContext context;
    context.selected = valid.contains(note.id);
    context.selectedCount = valid.size();
    context.roleName = items.rowName(note.row);
    context.clipboardSummary = items.clipboardSummary();
    context.texts = items.menuTexts();

    // The actions act on the selection as it is when the menu opens.
    NoteMenuActions actions;
    // The id, row and step are copied, so the actions do not depend on the note value. items is
    // captured by reference, so the actions are valid only while this view, which owns the items,
    // exists.
    const Uuid id = note.id;
    const int row = note.row;
    const std::int64_t step = note.stepIndex;
    actions.copySelection = [&items, valid] { items.copy(valid); };
    // Moves rows only (zero steps) and sounds the rows that moveGroup returns.
    actions.moveSelection = [&items, valid](int rows) { items.auditionRows(items.moveGroup(valid, 0, rows)); };
    actions.deleteSelection = [&items, valid] {
        // The selection is cleared before the notes are removed.
        items.setSelection({});
        items.removeMany(valid);
    };
    actions.clearSelection = [&items] { items.setSelection({}); };
    actions.copyThis = [&items, id] { items.copy({id}); };
    actions.pasteHere = [&items, row, step] { items.paste(row, step, false); };
    actions.deleteThis = [&items, id] {
        std::set<Uuid> selected = items.storedSelection();
        selected.erase(id);
        items.setSelection(std::move(selected));
        items.removeOne(id);
    };
    actions.setLength = [&items, id](int steps) { items.setLength(id, steps); };
    return noteContextMenu(context, actions);
}

} // namespace quillaro
