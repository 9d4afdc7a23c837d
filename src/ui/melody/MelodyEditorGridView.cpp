/*
 * Paints and edits one editor's melody piano roll: a column of pitch labels on the left and a step
 * grid of notes to its right. Notes, selection, display pitch and scroll trigger live in
 * TimelineModel, shared with the other editor; observers repaint, recompute the pitch span and
 * pass changes to the scroll anchor. A left press on a note begins a gesture that stays pressed
 * until the pointer passes a distance threshold, then becomes a move or a resize; the release
 * commits through model calls and asks the host to audition the resulting pitches. A background
 * press becomes either a marquee selection or a click that toggles a note or clears the selection.
 */
#include "ui/melody/MelodyEditorGridView.h"

#include "core/StepGridEdits.h"
#include "model/FretboardModel.h"
#include "model/PatternPreviewPlayer.h"
#include "model/TimelineModel.h"
#include "ui/Fonts.h"
#include "ui/GridContextMenu.h"
#include "ui/PaintSupport.h"
#include "ui/Palette.h"
#include "ui/PointerGestures.h"
#include "ui/cells/Guitar2ScrollSync.h"
#include "ui/cells/PianoRollGrid.h"
#include "ui/melody/EditorMelodyScrollRegistry.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace quillaro {

namespace me = melodyeditor;

namespace {

// Bars narrower than this get no pitch label.
constexpr double labelMinimumBarWidth = 18;
constexpr double barCornerRadius = 2.5;

QString pitchColumnToolTip() { return QStringLiteral("音名クリックで第1拍に配置・試聴"); }
QString noteToolTip()
{
    return QStringLiteral("ドラッグで移動（複数選択時は一括移動） / 空白ドラッグで囲み選択 / "
                          "Shift+クリックで追加選択 / 右端ドラッグで伸縮");
}

bool shiftHeld() { return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }

} // namespace

MelodyEditorGridView::MelodyEditorGridView(TimelineModel& timeline, FretboardModel& fretboard,
                                           MelodyPatternPreviewPlayer& preview, bool poppedOut, Host host,
                                           QWidget* parent)
    : QWidget(parent),
      timeline_(timeline),
      fretboard_(fretboard),
      preview_(preview),
      metrics_(me::formMetrics(poppedOut)),
      host_(std::move(host))
{
    setObjectName(QStringLiteral("MelodyEditorGrid"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The key from the metrics ties this grid's anchor to its entry in the shared registry.
    anchor_ = new EditorMelodyScrollSyncAnchor(*this, metrics_.scrollKey);

    subscriptions_.add(observeAll(
        [this] {
            // A dragged note that went away (undo, the other editor, a load) ends its drag.
            if (gesture_ && !noteById(gesture_->noteId))
                cancelDrag();
            // The span depends on both the notes and the fretboard's sounding notes, so both
            // subscriptions reach here.
            refreshSpan();
            update();
        },
        timeline_.editorMelodyNotes, fretboard_.frets));
    // These values change only how the grid looks, so they just repaint.
    subscriptions_.add(observeAll([this] { update(); }, timeline_.editorMelodySelectedIds,
                                  timeline_.editorMelodySubdivisions, timeline_.editorMeasureLengthDivisor,
                                  preview_.isPlaying, preview_.activeStepIndex, local_->marqueeRect,
                                  local_->groupDragOffset, local_->isGroupDragging, dragState_.dragOffset,
                                  dragState_.resizeWidthDelta));
    // The anchor decides from these whether to scroll.
    subscriptions_.add(observeAll([this] { syncScrollAnchor(); }, timeline_.editorMelodyDisplayPitch,
                                  timeline_.editorMelodyScrollTrigger));
    refreshSpan();
    // The first update of the anchor centres the display pitch.
    syncScrollAnchor();
}

MelodyEditorGridView::~MelodyEditorGridView()
{
    // Cleared first so that no observer fires into a half-destroyed view.
    subscriptions_.clear();
}

// ---- Derived values ----

std::vector<std::uint8_t> MelodyEditorGridView::sounding() const
{
    // The fretboard's active notes; they are marked in the pitch column and feed the span.
    return fretboard_.activeNotes();
}

void MelodyEditorGridView::refreshSpan()
{
    const me::PitchSpan span = me::pitchSpan(timeline_.editorMelodyNotes.get(), sounding());
    // The anchor is re-synced only when the span changes, since a new top row moves the target
    // pitch's y.
    const bool changed = span != span_;
    span_ = span;
    // One row per pitch: a row height of 12 over 25 rows gives 300 points.
    setFixedHeight(int(std::ceil(metrics_.rowHeight * span_.rowCount())));
    if (changed)
        syncScrollAnchor();
}

void MelodyEditorGridView::syncScrollAnchor()
{
    anchor_->update(span_.top, timeline_.editorMelodyDisplayPitch.get(), metrics_.rowHeight,
                    timeline_.editorMelodyScrollTrigger.get());
}

std::set<Uuid> MelodyEditorGridView::validSelection() const
{
    // Selected ids whose notes no longer exist are dropped.
    return stepgrid::existingIds(timeline_.editorMelodyNotes.get(), timeline_.editorMelodySelectedIds.get());
}

double MelodyEditorGridView::gridWidth() const
{
    return me::gridWidth(width(), metrics_.pitchColumnWidth);
}

int MelodyEditorGridView::steps() const
{
    return int(stepgrid::clampedSteps(timeline_.editorMelodySubdivisions.get()));
}

double MelodyEditorGridView::stepWidth() const
{
    // Example: a 480-point grid of 16 steps gives 30 points per step.
    return gridWidth() / steps();
}

QRectF MelodyEditorGridView::noteRectInWidget(const Guitar2Note& note) const
{
    return me::noteRect(note, stepWidth(), metrics_.rowHeight, span_.top).translated(gridLeft(), 0);
}

QPointF MelodyEditorGridView::cellCentre(std::int64_t step, int pitch) const
{
    // Row 0 is span_.top, so pitch 70 under top 72 is centred 2.5 rows down.
    return {gridLeft() + stepWidth() * (double(step) + 0.5), metrics_.rowHeight * (span_.top - pitch + 0.5)};
}

const Guitar2Note* MelodyEditorGridView::noteById(const Uuid& id) const
{
    const auto& notes = timeline_.editorMelodyNotes.get();
    const auto i = stepgrid::indexOf(notes, id);
    return i ? &notes[*i] : nullptr;
}

double MelodyEditorGridView::barWidth(const Guitar2Note& note) const
{
    const bool resizing =
        gesture_ && gesture_->noteId == note.id && gesture_->kind == EditorMelodyNoteGesture::Kind::resize;
    // Only the note being resized gets the live width delta.
    return me::noteBarWidth(stepWidth(), note.durationSteps, resizing ? dragState_.resizeWidthDelta.get() : 0);
}

QPointF MelodyEditorGridView::offsetOf(const Guitar2Note& note, const std::set<Uuid>& selection) const
{
    // A group drag offset outranks a single-note drag offset.
    if (local_->isGroupDragging.get() && selection.contains(note.id))
        return local_->groupDragOffset.get();
    if (gesture_ && gesture_->noteId == note.id)
        return dragState_.dragOffset.get();
    return {};
}

const Guitar2Note* MelodyEditorGridView::noteAt(QPointF point, bool* onHandle) const
{
    const auto& notes = timeline_.editorMelodyNotes.get();
    const std::set<Uuid> selection = validSelection();
    const Guitar2Note* hit = nullptr;
    int hitLayer = -1;
    // The same height paintNotes uses, so hits match the painted bars.
    const double height = std::max(metrics_.rowHeight - 1.5, 8.0);
    for (const Guitar2Note& note : notes) {
        const QRectF base = noteRectInWidget(note);
        const QRectF bar(base.topLeft() + offsetOf(note, selection), QSizeF(barWidth(note), height));
        // Later notes and selected notes lie in front.
        const int layer = selection.contains(note.id) ? 1 : 0;
        // The >= lets later notes in the same layer win, while a selected note beats an unselected
        // one after it.
        if (bar.contains(point) && layer >= hitLayer) {
            hit = &note;
            hitLayer = layer;
            if (onHandle) {
                const double w = bar.width();
                *onHandle = w >= resizeHandleMinimumBarWidth
                            && point.x() >= bar.right() - resizeHandleWidth(w, metrics_.handleMaxWidth);
            }
        }
    }
    return hit;
}

std::uint8_t MelodyEditorGridView::pitchAtY(double y) const
{
    // Only y matters here, measured against one column of span_.rowCount() rows.
    const GridCell cell = gridCellAt({0, y}, 1, metrics_.rowHeight, 1, span_.rowCount());
    return static_cast<std::uint8_t>(span_.pitchAtRow(cell.row));
}

std::int64_t MelodyEditorGridView::stepAtX(double gridX) const
{
    return gridCellAt({gridX, 0}, stepWidth(), 1, steps(), 1).step;
}

// ---- Menus ----

MenuItems MelodyEditorGridView::contextMenuAt(QPointF point)
{
    // The pitch column has no context menu.
    if (point.x() < gridLeft())
        return {};
    TimelineModel& t = timeline_;
    // A note under the pointer gets the note menu; anything else in the grid gets the grid menu.
    if (const Guitar2Note* note = noteAt(point)) {
        me::NoteMenuActions actions;
        actions.copy = [&t](const std::set<Uuid>& ids) { t.copyEditorMelodyNotes(ids); };
        actions.transpose = [&t, this](const std::set<Uuid>& ids, std::int64_t delta) {
            // Transposes by pitch only, with no step change, and auditions the moved pitches when
            // any moved.
            std::vector<std::uint8_t> moved = t.moveEditorMelodyNotes(ids, 0, delta);
            if (!moved.empty() && host_.auditionPitches)
                host_.auditionPitches(std::move(moved));
        };
        actions.removeSelected = [&t](const std::set<Uuid>& ids) {
            // The selection is cleared before the notes go.
            t.editorMelodySelectedIds.set({});
            t.removeEditorMelodyNotes(ids);
        };
        actions.clearSelection = [&t] { t.editorMelodySelectedIds.set({}); };
        actions.pasteHere = [&t](std::int64_t step, std::uint8_t pitch) {
            t.pasteEditorMelodyNotes(step, pitch, false);
        };
        actions.remove = [&t](const Uuid& id) {
            // The removed note's id also leaves the selection.
            t.editorMelodySelectedIds.mutate([&](std::set<Uuid>& ids) { ids.erase(id); });
            t.removeEditorMelodyNote(id);
        };
        actions.setLength = [&t](const Uuid& id, std::int64_t length) { t.updateEditorMelodyNoteDuration(id, length); };
        return me::noteMenu(*note, validSelection(), t.copiedGuitar2Notes.get(), actions);
    }
    me::GridMenuActions actions;
    actions.paste = [&t](std::int64_t step, std::optional<std::uint8_t> pitch, bool keep) {
        t.pasteEditorMelodyNotes(step, pitch, keep);
    };
    actions.place = [&t, this](std::int64_t step, std::uint8_t pitch) {
        t.toggleEditorMelodyNote(step, pitch);
        if (host_.auditionPitch)
            host_.auditionPitch(pitch);
    };
    // Grid x is taken relative to the grid's left edge to find the step.
    return me::gridMenu(t.copiedGuitar2Notes.get(), stepAtX(point.x() - gridLeft()), pitchAtY(point.y()), actions);
}

// ---- Clicks ----

void MelodyEditorGridView::clickPitchColumn(QPointF point)
{
    const std::uint8_t pitch = pitchAtY(point.y());
    // A click on a pitch label toggles a note of that pitch at step 0.
    timeline_.toggleEditorMelodyNote(0, pitch);
    if (host_.auditionPitch)
        host_.auditionPitch(pitch);
}

void MelodyEditorGridView::clickGrid(QPointF point)
{
    // With two or more selected a click only clears the selection; with fewer it also toggles the
    // note under the pointer.
    const bool manySelected = validSelection().size() >= 2;
    timeline_.editorMelodySelectedIds.set({});
    if (manySelected)
        return;
    const std::uint8_t pitch = pitchAtY(point.y());
    timeline_.toggleEditorMelodyNote(stepAtX(point.x() - gridLeft()), pitch);
    if (host_.auditionPitch)
        host_.auditionPitch(pitch);
}

void MelodyEditorGridView::clickNote(const Guitar2Note& note)
{
    const Uuid id = note.id;
    const std::uint8_t pitch = note.note;
    // Shift toggles this note in the selection; a plain click makes it the only one. Its pitch is
    // auditioned either way.
    if (shiftHeld()) {
        timeline_.editorMelodySelectedIds.mutate([&](std::set<Uuid>& ids) {
            if (!ids.erase(id))
                ids.insert(id);
        });
    } else {
        timeline_.editorMelodySelectedIds.set({id});
    }
    if (host_.auditionPitches)
        host_.auditionPitches({pitch});
}

// ---- Drags ----

void MelodyEditorGridView::updateMarquee(QPointF current)
{
    const QRectF bounds(0, 0, gridWidth(), metrics_.rowHeight * span_.rowCount());
    const QPointF origin(gridLeft(), 0);
    // Press and current point are shifted into grid coordinates and limited to the grid bounds.
    const QRectF rect = marqueeRect(*backgroundPress_ - origin, current - origin, bounds);
    std::set<Uuid> covered;
    for (const Guitar2Note& note : timeline_.editorMelodyNotes.get())
        if (me::noteRect(note, stepWidth(), metrics_.rowHeight, span_.top).intersects(rect))
            covered.insert(note.id);
    // The melody grid replaces the selection: the model's, shared by both editors.
    local_->marqueeRect.set(rect);
    timeline_.editorMelodySelectedIds.set(std::move(covered));
}

NoteAutoScrollSource MelodyEditorGridView::scrollSource() const
{
    // The key is copied into each lambda so the source does not hold this view.
    const std::string key = metrics_.scrollKey;
    NoteAutoScrollSource source;
    source.currentTopY = [key] { return EditorMelodyScrollRegistry::shared().currentTopY(key); };
    source.edgeScrollDeltaY = [key] { return EditorMelodyScrollRegistry::shared().edgeScrollDeltaY(key); };
    source.scrollBy = [key](double deltaY) { return EditorMelodyScrollRegistry::shared().scrollBy(key, deltaY); };
    return source;
}

void MelodyEditorGridView::updateMove(QPointF global)
{
    EditorMelodyNoteGesture& g = *gesture_;
    // Group or single is decided only before the drag starts: the pressed note must be selected
    // along with at least one other.
    if (!dragState_.isDragging.get()) {
        const std::set<Uuid> selection = validSelection();
        g.group = selection.contains(g.noteId) && selection.size() > 1;
    }
    dragState_.lastGlobalTranslation = global - g.pressGlobal;
    dragState_.startAutoScrollIfNeeded(scrollSource(), g.group, local_);
    // Scroll since the drag began is added so dragged notes stay with the content: pointer 10 down
    // and view scrolled 24 give an offset y of 34.
    const double scrolled = EditorMelodyScrollRegistry::shared().currentTopY(metrics_.scrollKey) - dragState_.dragStartScrollY;
    const QPointF offset = dragState_.lastGlobalTranslation + QPointF(0, scrolled);
    if (g.group) {
        local_->isGroupDragging.set(true);
        local_->groupDragOffset.set(offset);
    } else {
        dragState_.dragOffset.set(offset);
    }
}

void MelodyEditorGridView::finishMove(QPointF global)
{
    EditorMelodyScrollRegistry& registry = EditorMelodyScrollRegistry::shared();
    // Copied because cancelDrag resets gesture_.
    const EditorMelodyNoteGesture g = *gesture_;
    const std::string key = metrics_.scrollKey;
    const double top = registry.currentTopY(key);
    const double scrolled = top - dragState_.dragStartScrollY;
    const QPointF t = global - g.pressGlobal;
    cancelDrag();

    const melodygrid::MoveDelta delta = melodygrid::moveDelta(t, scrolled, stepWidth(), metrics_.rowHeight);
    if (!delta.isZero()) {
        if (g.group) {
            std::vector<std::uint8_t> moved =
                timeline_.moveEditorMelodyNotes(validSelection(), delta.steps, -delta.rows);
            if (!moved.empty() && host_.auditionPitches)
                host_.auditionPitches(std::move(moved));
        } else if (const Guitar2Note* note = noteById(g.noteId)) {
            const me::NoteTarget target = me::singleMoveTarget(*note, delta, steps(), span_);
            timeline_.moveEditorMelodyNote(g.noteId, target.step, target.pitch);
            if (host_.auditionPitches)
                host_.auditionPitches({target.pitch});
        }
    }
    // The view stays where the drag scrolled it: the display pitch follows without a snap.
    if (std::abs(scrolled) > 1 && registry.scrollView(key)) {
        // The pitch at the view's centre; if it differs, the key is suppressed so the anchor
        // records it without snapping the view back.
        const int pitch = melodyscroll::centrePitch(top, registry.visibleHeight(key), span_.top, metrics_.rowHeight,
                                                    span_.bottom, span_.top);
        if (pitch != timeline_.editorMelodyDisplayPitch.get()) {
            registry.suppressNextSnapKeys.insert(key);
            timeline_.editorMelodyDisplayPitch.set(static_cast<std::uint8_t>(pitch));
        }
    }
}

void MelodyEditorGridView::finishResize(QPointF global)
{
    const EditorMelodyNoteGesture g = *gesture_;
    cancelDrag();
    if (const Guitar2Note* note = noteById(g.noteId)) {
        const double dx = (global - g.pressGlobal).x();
        // The new length comes from the horizontal pointer distance since the press.
        timeline_.updateEditorMelodyNoteDuration(g.noteId, melodygrid::resizedLength(dx, stepWidth(), steps(), *note));
    }
}

void MelodyEditorGridView::cancelDrag()
{
    gesture_.reset();
    dragState_.stopAutoScroll();
    dragState_.dragOffset.set({});
    dragState_.resizeWidthDelta.set(0);
    // Also ends any group drag, so offsets, auto-scroll and the gesture all clear together.
    local_->endGroupDrag();
}

// ---- Mouse ----

void MelodyEditorGridView::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    // A press that opens a context menu never starts a drag.
    if (openGridContextMenu(*this, *event, [this](QPointF p, QSizeF) { return contextMenuAt(p); }))
        return;
    if (event->button() != Qt::LeftButton)
        return;
    backgroundPress_.reset();
    marqueeRunning_ = false;
    bool onHandle = false;
    if (point.x() >= gridLeft()) {
        if (const Guitar2Note* note = noteAt(point, &onHandle)) {
            // Leftover drag state is cleared before the new gesture.
            cancelDrag();
            EditorMelodyNoteGesture g;
            g.noteId = note->id;
            g.onHandle = onHandle;
            g.pressGlobal = event->globalPosition();
            gesture_ = g;
            return;
        }
    }
    // Remembered so the release can tell a pitch-label click from a grid click.
    pressOnPitchColumn_ = point.x() < gridLeft();
    backgroundPress_ = point;
}

void MelodyEditorGridView::mouseMoveEvent(QMouseEvent* event)
{
    if (gesture_) {
        using Kind = EditorMelodyNoteGesture::Kind;
        EditorMelodyNoteGesture& g = *gesture_;
        const QPointF global = event->globalPosition();
        if (g.kind == Kind::pressed) {
            // Until the threshold is crossed the gesture stays pressed, and its release counts as
            // a click.
            const double threshold = g.onHandle ? resizeMinimumDistance : moveMinimumDistance;
            if (!isDragDistance(g.pressGlobal, global, threshold))
                return;
            // Once crossed, the kind is fixed for the rest of the gesture.
            g.kind = g.onHandle ? Kind::resize : Kind::move;
        }
        if (g.kind == Kind::move) {
            updateMove(global);
        } else if (const Guitar2Note* note = noteById(g.noteId)) {
            dragState_.resizeWidthDelta.set(
                melodygrid::liveResizeDelta((global - g.pressGlobal).x(), stepWidth(), steps(), *note));
        }
        return;
    }
    // Presses on the pitch column never start a marquee.
    if (!backgroundPress_ || pressOnPitchColumn_)
        return;
    // The threshold applies only to the first move; after that every move updates the marquee.
    if (!marqueeRunning_ && !isDragDistance(*backgroundPress_, event->position(), marqueeMinimumDistance))
        return;
    marqueeRunning_ = true;
    updateMarquee(event->position());
}

void MelodyEditorGridView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (gesture_) {
        switch (gesture_->kind) {
        case EditorMelodyNoteGesture::Kind::pressed: {
            const Uuid id = gesture_->noteId;
            // Reset before clickNote so the click runs with no gesture active.
            gesture_.reset();
            if (const Guitar2Note* note = noteById(id))
                clickNote(*note);
            break;
        }
        case EditorMelodyNoteGesture::Kind::move:
            finishMove(event->globalPosition());
            break;
        case EditorMelodyNoteGesture::Kind::resize:
            finishResize(event->globalPosition());
            break;
        }
        return;
    }
    if (!backgroundPress_)
        return;
    const QPointF press = *backgroundPress_;
    backgroundPress_.reset();
    // A marquee release makes no click; the selection was set while dragging.
    if (marqueeRunning_) {
        marqueeRunning_ = false;
        local_->endMarquee();
        return;
    }
    if (pressOnPitchColumn_)
        clickPitchColumn(press);
    else
        clickGrid(press);
}

bool MelodyEditorGridView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPointF point = help->pos();
        QString tip;
        if (point.x() < gridLeft())
            tip = pitchColumnToolTip();
        else if (noteAt(point))
            tip = noteToolTip();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    // Hiding the widget mid-gesture ends the drag so auto-scroll and offsets do not linger.
    if (event->type() == QEvent::Hide && gesture_)
        cancelDrag();
    return QWidget::event(event);
}

QSize MelodyEditorGridView::sizeHint() const
{
    // Preferred width leaves 240 points of grid beside the pitch column; the height matches the
    // fixed height.
    return {int(metrics_.pitchColumnWidth + 240), int(std::ceil(metrics_.rowHeight * span_.rowCount()))};
}

QSize MelodyEditorGridView::minimumSizeHint() const
{
    return {int(metrics_.pitchColumnWidth), int(std::ceil(metrics_.rowHeight * span_.rowCount()))};
}

// ---- Painting ----

void MelodyEditorGridView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn in order so the notes lie over the grid.
    paintPitchColumn(painter);
    paintGrid(painter);
    paintNotes(painter);
}

void MelodyEditorGridView::paintPitchColumn(QPainter& painter) const
{
    const double w = metrics_.pitchColumnWidth;
    const double rowH = metrics_.rowHeight;
    const int rows = span_.rowCount();
    if (rows <= 0 || w <= 0)
        return;
    const std::vector<std::uint8_t> soundingNotes = sounding();
    const auto isSounding = [&](int p) {
        return std::find(soundingNotes.begin(), soundingNotes.end(), p) != soundingNotes.end();
    };
    painter.fillRect(QRectF(0, 0, w, rowH * rows), colors::white(0.025));
    QPainterPath lines, outlines;
    for (int i = 0; i < rows; ++i) {
        const int pitch = span_.pitchAtRow(i);
        const QRectF row(0, rowH * i, w, rowH);
        // C rows: pitch 60, 72 and so on.
        const bool isC = pitch % 12 == 0;
        if (isSounding(pitch))
            painter.fillRect(row, colors::srgb(0.34, 0.35, 0.38));
        else if (isC)
            painter.fillRect(row, colors::cyan(0.15));
        // C rows get a full outline, the others only a line at their bottom.
        if (isC) {
            outlines.addRect(row);
        } else {
            lines.moveTo(0, row.bottom());
            lines.lineTo(w, row.bottom());
        }
    }
    // A separator along the column's right edge.
    lines.moveTo(w, 0);
    lines.lineTo(w, rowH * rows);
    painter.strokePath(lines, QPen(colors::white(0.18), 0.5));
    painter.strokePath(outlines, QPen(colors::cyan(0.5), 0.5));

    // Rows over 10 points are taken as the popped-out metrics; compact rows let the label cell
    // spill 2 points above and below.
    const bool popped = metrics_.rowHeight > 10;
    for (int i = 0; i < rows; ++i) {
        const int pitch = span_.pitchAtRow(i);
        const bool sound = isSounding(pitch);
        const bool isC = pitch % 12 == 0;
        const bool strong = sound || isC;
        painter.setFont(systemFont(strong ? metrics_.pitchLabelSize : metrics_.pitchLabelSmallSize,
                                   strong ? FontWeight::black : FontWeight::medium));
        painter.setPen(sound ? colors::white(0.92) : isC ? colors::cyan() : colors::white(0.55));
        const QRectF cell(0, rowH * i - (popped ? 0 : 2), w, rowH + (popped ? 0 : 4));
        painter.drawText(cell, Qt::AlignCenter, me::pitchRowLabel(pitch, sound));
    }
}

void MelodyEditorGridView::paintGrid(QPainter& painter) const
{
    const double gw = gridWidth();
    const double totalHeight = metrics_.rowHeight * span_.rowCount();
    painter.save();
    painter.translate(gridLeft(), 0);
    const std::vector<std::uint8_t> pitches = span_.pitches();
    // -1 when the preview is not playing, so no step is highlighted.
    const int active = preview_.isPlaying.get() ? int(preview_.activeStepIndex.get()) : -1;
    drawBatchedPianoRollGrid(painter, QSizeF(gw, totalHeight), pitches, steps(), metrics_.rowHeight, active);

    if (const std::optional<QRectF>& marquee = local_->marqueeRect.get())
        paintSelectionMarquee(painter, *marquee);
    // When playedWidth gives a value, the grid past it is darkened and a yellow line marks the
    // boundary.
    if (const auto played = me::playedWidth(gw, timeline_.editorMeasureLengthDivisor.get())) {
        painter.fillRect(QRectF(*played, 0, std::max(0.0, gw - *played), totalHeight), colors::black(0.62));
        painter.fillRect(QRectF(*played - 0.75, 0, 1.5, totalHeight), colors::yellow(0.9));
    }
    painter.restore();
}

void MelodyEditorGridView::paintNotes(QPainter& painter) const
{
    const auto& notes = timeline_.editorMelodyNotes.get();
    const std::set<Uuid> selection = validSelection();
    const double height = std::max(metrics_.rowHeight - 1.5, 8.0);
    // Unselected notes, then selected ones, then the ones being dragged.
    const auto layer = [&](const Guitar2Note& note) {
        const bool selected = selection.contains(note.id);
        const bool dragging = (gesture_ && gesture_->noteId == note.id && dragState_.isDragging.get())
                              || (selected && local_->isGroupDragging.get());
        return dragging ? 2 : selected ? 1 : 0;
    };
    painter.save();
    // Clipped to the grid so dragged notes never paint over the pitch column.
    painter.setClipRect(QRectF(gridLeft(), 0, gridWidth(), this->height()));
    painter.setRenderHint(QPainter::Antialiasing);
    // Three passes draw the layers in order, so dragged notes end on top.
    for (int pass = 0; pass < 3; ++pass) {
        for (const Guitar2Note& note : notes) {
            if (layer(note) != pass)
                continue;
            const bool selected = selection.contains(note.id);
            const QPointF offset = offsetOf(note, selection);
            const double w = barWidth(note);
            const QRectF bar(noteRectInWidget(note).topLeft() + offset, QSizeF(w, height));
            QPainterPath shape;
            shape.addRoundedRect(bar, barCornerRadius, barCornerRadius);
            painter.fillPath(shape, selected ? colors::srgb(0.24, 0.66, 0.98) : colors::srgb(0.18, 0.5, 0.88));
            painter.strokePath(shape, selected ? QPen(colors::yellow(), metrics_.selectedStrokeWidth)
                                               : QPen(colors::white(0.8), 0.8));
            // The handle uses the same width threshold as noteAt.
            if (w >= resizeHandleMinimumBarWidth) {
                const double hw = resizeHandleWidth(w, metrics_.handleMaxWidth);
                painter.fillRect(QRectF(bar.right() - hw, bar.top(), hw, bar.height()), colors::white(0.45));
            }
            if (w >= labelMinimumBarWidth) {
                const bool dragging = layer(note) == 2;
                // A dragged note's label shows the pitch it would land on.
                const int pitch = dragging ? me::draggedPitch(note.note, offset.y(), metrics_.rowHeight, span_)
                                           : note.note;
                painter.setFont(systemFont(metrics_.rowHeight >= 14 ? 9 : 7, FontWeight::black));
                painter.setPen(colors::white());
                const QRectF text = bar.adjusted(2.5, -2, 0, 2);
                painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, me::pitchRowLabel(pitch, false));
            }
        }
    }
    painter.restore();
}

} // namespace quillaro
