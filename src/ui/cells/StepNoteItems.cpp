/*
 * Adapts the timeline model to the step grid for two parts, rhythm-guitar strokes and percussion
 * hits. Each adapter works on one of two sources, chosen by whether it has a block index: a
 * measure of the song, with its notes, subdivisions and the cell's selection state, or the
 * editor's notes, subdivisions and selection held in the timeline. Rows are turned into the part's
 * roles with the stepgrid helpers, and each edit is passed to the matching TimelineModel call.
 * Shared helpers compute the valid selection, build the empty-cell context menu and play auditions
 * one after another.
 */
#include "ui/cells/StepNoteItems.h"

#include "core/MeasureBlock.h"
#include "core/StepGridEdits.h"
#include "model/NoteAuditions.h"
#include "model/PatternPreviewPlayer.h"
#include "model/TimelineModel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/cells/NoteSelectionState.h"

#include <QCoreApplication>
#include <QTimer>

namespace quillaro {

namespace {

// Null when there is no index, or when it is negative or past the end, e.g. index 4 in a list of 4
// blocks.
const MeasureBlock* measureAt(const TimelineModel& timeline, std::optional<std::int64_t> index)
{
    const MeasureList& blocks = timeline.blocks.get();
    if (!index || *index < 0 || std::size_t(*index) >= blocks.size())
        return nullptr;
    return &blocks[std::size_t(*index)];
}

template <class Note>
std::vector<StepGridNote> gridNotes(const std::vector<Note>& notes)
{
    std::vector<StepGridNote> out;
    out.reserve(notes.size());
    for (const Note& n : notes)
        out.push_back({n.id, int(stepgrid::rowOf(n)), n.stepIndex, n.durationSteps});
    return out;
}

template <class Role>
std::vector<int> rowsOf(const std::vector<Role>& roles)
{
    std::vector<int> rows;
    // Each role's enum value is used as its row number.
    for (Role role : roles)
        rows.push_back(int(role));
    return rows;
}

template <class Clipboard>
std::optional<QString> summaryOf(const std::optional<Clipboard>& clipboard)
{
    // A clipboard with no notes counts as no clipboard, so menus get no summary for it.
    if (!clipboard || clipboard->notes.empty())
        return std::nullopt;
    return QString::fromStdString(clipboard->summaryLabel());
}

template <class Clipboard>
std::size_t countOf(const std::optional<Clipboard>& clipboard)
{
    // An empty clipboard optional counts 0.
    return clipboard ? clipboard->notes.size() : 0;
}

} // namespace

std::set<Uuid> StepNoteItems::validSelection() const
{
    // The stored ids are kept only when a current note has that id and a layout holding just this
    // step count shows it.
    const std::set<Uuid> stored = storedSelection();
    StepGridLayout grid;
    grid.steps = stepCount();
    std::set<Uuid> valid;
    for (const StepGridNote& note : notes())
        if (stored.contains(note.id) && grid.shows(note))
            valid.insert(note.id);
    return valid;
}

// Builds the right-click menu for an empty grid cell: the clipboard state, the role name, the step
// and the measure index, if any, go to stepGridContextMenu.
MenuItems cellMenu(StepNoteItems& items, GridCell cell, std::optional<std::int64_t> measureIndex,
                   std::function<void(int row)> cellEdited)
{
    StepGridMenuContext context;
    context.clipboardSummary = items.clipboardSummary();
    context.clipboardCount = items.clipboardCount();
    context.roleName = items.rowName(cell.row);
    context.step = cell.step;
    context.measureIndex = measureIndex;
    const int row = cell.row;
    const std::int64_t step = cell.step;
    // Wraps the hook so a null hook is allowed; it runs after pasting or placing at the clicked
    // row.
    const auto edited = [cellEdited, row] {
        if (cellEdited)
            cellEdited(row);
    };
    StepGridMenuActions actions;
    // Pastes at the clicked row and step, then reports that row as edited.
    actions.pasteHere = [&items, row, step, edited] {
        items.paste(row, step, false);
        edited();
    };
    // No row: the pasted notes keep their own roles and start at the clicked step; the hook is not
    // called.
    actions.pasteKeepingRoles = [&items, step] { items.paste(std::nullopt, step, false); };
    // Neither row nor step: the flag keeps the copied notes' positions.
    actions.pasteKeepingPositions = [&items] { items.paste(std::nullopt, std::nullopt, true); };
    // Placing toggles the note at the cell, like a click on empty grid.
    actions.place = [&items, row, step, edited] {
        items.toggleAt(row, step);
        edited();
    };
    return stepGridContextMenu(context, actions);
}

// Action i runs after i × spacingMs, e.g. three actions with 60 ms spacing run at 0, 60 and 120
// ms. Even the first runs on a later event-loop pass, not during this call. The application object
// is the timers' context.
void runStaggered(std::vector<std::function<void()>> actions, int spacingMs)
{
    for (std::size_t i = 0; i < actions.size(); ++i)
        QTimer::singleShot(int(i) * spacingMs, QCoreApplication::instance(), std::move(actions[i]));
}

// ---- Rhythm-guitar strokes ----

RhythmGuitarNoteItemView::RhythmGuitarNoteItemView(TimelineModel& timeline, MeasureNoteSelectionState& selection,
                                                   std::optional<std::int64_t> blockIdx, bool compact,
                                                   AuditionHandler auditionHandler)
    : timeline_(timeline),
      selection_(selection),
      blockIdx_(blockIdx),
      compact_(compact),
      auditionHandler_(std::move(auditionHandler))
{
}

QString RhythmGuitarNoteItemView::rowName(int row) const
{
    // The row's name is the stored text of the rhythm role that the row stands for.
    return QString::fromUtf8(storedText(stepgrid::rhythmRoleOfRow(row)));
}

QColor RhythmGuitarNoteItemView::rowColor(int row) const
{
    // Rows 2 and above get one colour; rows 0 and 1 get the other.
    return row >= 2 ? colors::srgb(0.15, 0.65, 0.88) : colors::srgb(0.95, 0.55, 0.15);
}

StepNoteLook RhythmGuitarNoteItemView::look() const
{
    StepNoteLook look;
    look.cornerRadius = 2;
    // Strokes are drawn at least one step wide; percussion hits are not.
    look.atLeastOneStepWide = true;
    look.restingStroke = colors::white(0.85);
    look.restingStrokeWidth = 0.8;
    // Compact cells use a slightly thinner stroke for selected notes.
    look.selectedStrokeWidth = compact_ ? 1.8 : 2;
    look.labelFont = systemFont(7, FontWeight::black);
    look.labelColor = colors::black();
    look.labelInset = 3;
    look.handleWidth = 8;
    look.handleColor = colors::white(0.55);
    return look;
}

NoteMenuTexts RhythmGuitarNoteItemView::menuTexts() const
{
    // The second text holds %1, which the note menu fills in with a step count.
    return {QStringLiteral("🗑 ノートを削除"), QStringLiteral("音の長さを%1マスにする")};
}

std::vector<StepGridNote> RhythmGuitarNoteItemView::notes() const
{
    // Without a measure at the index, the editor's notes are read.
    if (const MeasureBlock* block = measureAt(timeline_, blockIdx_))
        return gridNotes(block->rhythmGuitarNotes);
    return gridNotes(timeline_.editorRhythmNotes.get());
}

int RhythmGuitarNoteItemView::stepCount() const
{
    if (const MeasureBlock* block = measureAt(timeline_, blockIdx_))
        return shownSteps(block->rhythmSubdivisions);
    return shownSteps(timeline_.editorRhythmSubdivisions.get());
}

std::set<Uuid> RhythmGuitarNoteItemView::storedSelection() const
{
    // With a block index, the cell's selection state is used; without one, the editor's selection
    // in the timeline.
    return blockIdx_ ? selection_.selectedIds.get() : timeline_.editorRhythmSelectedIds.get();
}

void RhythmGuitarNoteItemView::setSelection(std::set<Uuid> ids)
{
    (blockIdx_ ? selection_.selectedIds : timeline_.editorRhythmSelectedIds).set(std::move(ids));
}

void RhythmGuitarNoteItemView::toggleAt(int row, std::int64_t step)
{
    // The row is turned into a role before the toggle goes to the measure or to the editor.
    if (blockIdx_)
        timeline_.toggleRhythmGuitarNote(*blockIdx_, stepgrid::rhythmRoleOfRow(row), step);
    else
        timeline_.toggleEditorRhythmNote(stepgrid::rhythmRoleOfRow(row), step);
}

std::optional<QString> RhythmGuitarNoteItemView::clipboardSummary() const
{
    return summaryOf(timeline_.copiedRhythmNotes.get());
}

std::size_t RhythmGuitarNoteItemView::clipboardCount() const
{
    return countOf(timeline_.copiedRhythmNotes.get());
}

void RhythmGuitarNoteItemView::paste(std::optional<int> row, std::optional<std::int64_t> step,
                                     bool keepOriginalPosition)
{
    // Without a row, no role is passed, and the pasted notes keep their own roles.
    std::optional<RhythmGuitarRole> role;
    if (row)
        role = stepgrid::rhythmRoleOfRow(*row);
    if (blockIdx_)
        timeline_.pasteRhythmGuitarNotes(*blockIdx_, role, step, keepOriginalPosition);
    else
        timeline_.pasteEditorRhythmGuitarNotes(role, step, keepOriginalPosition);
}

void RhythmGuitarNoteItemView::moveOne(const Uuid& id, std::int64_t toStep, int toRow)
{
    if (blockIdx_)
        timeline_.moveRhythmGuitarNote(*blockIdx_, id, toStep, stepgrid::rhythmRoleOfRow(toRow));
    else
        timeline_.moveEditorRhythmNote(id, toStep, stepgrid::rhythmRoleOfRow(toRow));
}

std::vector<int> RhythmGuitarNoteItemView::moveGroup(const std::set<Uuid>& ids, int deltaSteps, int deltaRows)
{
    // The roles the move returns are turned back into rows for auditionRows.
    return rowsOf(blockIdx_ ? timeline_.moveRhythmGuitarNotes(*blockIdx_, ids, deltaSteps, deltaRows)
                            : timeline_.moveEditorRhythmNotes(ids, deltaSteps, deltaRows));
}

void RhythmGuitarNoteItemView::setLength(const Uuid& id, std::int64_t steps)
{
    if (blockIdx_)
        timeline_.updateRhythmGuitarNoteDuration(*blockIdx_, id, steps);
    else
        timeline_.updateEditorRhythmNoteDuration(id, steps);
}

void RhythmGuitarNoteItemView::removeOne(const Uuid& id)
{
    if (blockIdx_)
        timeline_.removeRhythmGuitarNoteById(*blockIdx_, id);
    else
        timeline_.removeEditorRhythmNote(id);
}

void RhythmGuitarNoteItemView::removeMany(const std::set<Uuid>& ids)
{
    if (blockIdx_)
        timeline_.removeRhythmGuitarNotes(*blockIdx_, ids);
    else
        timeline_.removeEditorRhythmNotes(ids);
}

void RhythmGuitarNoteItemView::copy(const std::set<Uuid>& ids)
{
    if (blockIdx_)
        timeline_.copyRhythmGuitarNotes(*blockIdx_, ids);
    else
        timeline_.copyEditorRhythmGuitarNotes(ids);
}

void RhythmGuitarNoteItemView::auditionRows(const std::vector<int>& rows)
{
    // Without a handler, or with no rows, nothing is sounded.
    if (!auditionHandler_ || rows.empty())
        return;
    std::vector<std::function<void()>> calls;
    for (int row : rows)
        calls.push_back([handler = auditionHandler_, role = stepgrid::rhythmRoleOfRow(row)] { handler(role); });
    runStaggered(std::move(calls), auditionSpacingMs);
}

// ---- Percussion hits ----

PercussionNoteItemView::PercussionNoteItemView(TimelineModel& timeline, MeasureNoteSelectionState& selection,
                                               std::optional<std::int64_t> blockIdx, bool compact)
    : timeline_(timeline), selection_(selection), blockIdx_(blockIdx), compact_(compact)
{
}

bool PercussionNoteItemView::isMeasure() const
{
    // True whenever a block index is set, even one past the end of the song.
    return blockIdx_.has_value();
}

QString PercussionNoteItemView::rowName(int row) const
{
    return QString::fromUtf8(storedText(stepgrid::percussionRoleOfRow(row)));
}

QColor PercussionNoteItemView::rowColor(int row) const
{
    // The low role leaves the switch and takes the colour after it, as does any other value.
    switch (stepgrid::percussionRoleOfRow(row)) {
    case PercussionRole::high:
        return colors::srgb(0.20, 0.78, 0.96);
    case PercussionRole::mid:
        return colors::srgb(0.96, 0.58, 0.16);
    case PercussionRole::low:
        break;
    }
    return colors::srgb(0.76, 0.36, 0.95);
}

StepNoteLook PercussionNoteItemView::look() const
{
    StepNoteLook look;
    // Compact cells use smaller corners, strokes, labels and handles.
    look.cornerRadius = compact_ ? 2 : 3;
    look.atLeastOneStepWide = false;
    look.restingStroke = colors::white(0.82);
    look.restingStrokeWidth = compact_ ? 0.7 : 0.9;
    look.selectedStrokeWidth = compact_ ? 1.8 : 2;
    look.labelFont = systemFont(compact_ ? 6.5 : 8, FontWeight::black);
    look.labelColor = colors::black(0.9);
    look.labelInset = compact_ ? 2 : 3;
    // The minimum widths are fixed at 18 and 14 pt, whatever the compact setting.
    look.labelMinimumWidth = 18;
    look.handleWidth = compact_ ? 4 : 6;
    look.handleColor = colors::white(0.42);
    look.handleMinimumWidth = 14;
    return look;
}

NoteMenuTexts PercussionNoteItemView::menuTexts() const
{
    return {QStringLiteral("🗑 削除"), QStringLiteral("長さ: %1マス")};
}

std::vector<StepGridNote> PercussionNoteItemView::notes() const
{
    if (const MeasureBlock* block = measureAt(timeline_, blockIdx_))
        return gridNotes(block->percussionNotes);
    return gridNotes(timeline_.editorPercussionNotes.get());
}

int PercussionNoteItemView::stepCount() const
{
    if (const MeasureBlock* block = measureAt(timeline_, blockIdx_))
        return shownSteps(block->percussionSubdivisions);
    return shownSteps(timeline_.editorPercussionSubdivisions.get());
}

std::set<Uuid> PercussionNoteItemView::storedSelection() const
{
    // With a block index, the cell's selection state is used; without one, the editor's percussion
    // selection.
    return isMeasure() ? selection_.selectedIds.get() : timeline_.editorPercussionSelectedIds.get();
}

void PercussionNoteItemView::setSelection(std::set<Uuid> ids)
{
    (isMeasure() ? selection_.selectedIds : timeline_.editorPercussionSelectedIds).set(std::move(ids));
}

void PercussionNoteItemView::toggleAt(int row, std::int64_t step)
{
    if (blockIdx_)
        timeline_.togglePercussionNote(*blockIdx_, stepgrid::percussionRoleOfRow(row), step);
    else
        timeline_.toggleEditorPercussionNote(stepgrid::percussionRoleOfRow(row), step);
}

std::optional<QString> PercussionNoteItemView::clipboardSummary() const
{
    return summaryOf(timeline_.copiedPercussionNotes.get());
}

std::size_t PercussionNoteItemView::clipboardCount() const
{
    return countOf(timeline_.copiedPercussionNotes.get());
}

void PercussionNoteItemView::paste(std::optional<int> row, std::optional<std::int64_t> step,
                                   bool keepOriginalPosition)
{
    std::optional<PercussionRole> role;
    if (row)
        role = stepgrid::percussionRoleOfRow(*row);
    if (blockIdx_)
        timeline_.pastePercussionNotes(*blockIdx_, role, step, keepOriginalPosition);
    else
        timeline_.pasteEditorPercussionNotes(role, step, keepOriginalPosition);
}

void PercussionNoteItemView::moveOne(const Uuid& id, std::int64_t toStep, int toRow)
{
    if (blockIdx_)
        timeline_.movePercussionNote(*blockIdx_, id, toStep, stepgrid::percussionRoleOfRow(toRow));
    else
        timeline_.moveEditorPercussionNote(id, toStep, stepgrid::percussionRoleOfRow(toRow));
}

std::vector<int> PercussionNoteItemView::moveGroup(const std::set<Uuid>& ids, int deltaSteps, int deltaRows)
{
    return rowsOf(blockIdx_ ? timeline_.movePercussionNotes(*blockIdx_, ids, deltaSteps, deltaRows)
                            : timeline_.moveEditorPercussionNotes(ids, deltaSteps, deltaRows));
}

void PercussionNoteItemView::setLength(const Uuid& id, std::int64_t steps)
{
    if (blockIdx_)
        timeline_.updatePercussionNoteDuration(*blockIdx_, id, steps);
    else
        timeline_.updateEditorPercussionNoteDuration(id, steps);
}

void PercussionNoteItemView::removeOne(const Uuid& id)
{
    if (blockIdx_)
        timeline_.removePercussionNoteById(*blockIdx_, id);
    else
        timeline_.removeEditorPercussionNote(id);
}

void PercussionNoteItemView::removeMany(const std::set<Uuid>& ids)
{
    if (blockIdx_)
        timeline_.removePercussionNotes(*blockIdx_, ids);
    else
        timeline_.removeEditorPercussionNotes(ids);
}

void PercussionNoteItemView::copy(const std::set<Uuid>& ids)
{
    if (blockIdx_)
        timeline_.copyPercussionNotes(*blockIdx_, ids);
    else
        timeline_.copyEditorPercussionNotes(ids);
}

void PercussionNoteItemView::auditionRows(const std::vector<int>& rows)
{
    if (rows.empty())
        return;
    // The kit, address and level are read now; the staggered hits carry them.
    const noteaudition::PercussionAddress address = noteaudition::percussionAddress(timeline_.tracks.get());
    const bool measure = measureAt(timeline_, blockIdx_) != nullptr;
    // A measure found at the index uses that measure's instrument. An index with no measure there
    // uses the percussion track's instrument. No index uses the editor's instrument.
    const InternalInstrument kit = measure               ? timeline_.percussionInstrument(*blockIdx_)
                                   : blockIdx_           ? timeline_.percussionTrackInstrument()
                                                         : timeline_.editorPercussionInstrument.get();
    const bool editor = !blockIdx_;
    // Only editor previews carry a volume, read from the shared preview player; measure hits are
    // played without one.
    const float volume = editor ? PercussionPatternPreviewPlayer::shared().previewVolume.get() : 0.0f;
    std::vector<std::function<void()>> hits;
    for (int row : rows) {
        const std::vector<PercussionRole> role{stepgrid::percussionRoleOfRow(row)};
        // Each hit captures its values by copy, so it does not read this object when its timer
        // fires.
        hits.push_back([=] {
            if (editor)
                noteaudition::playPercussionPreviewHits(kit, role, address, volume);
            else
                noteaudition::playPercussionTrackHits(kit, role, address);
        });
    }
    // The hits sound one after another, auditionSpacingMs apart, with the first on the next
    // event-loop pass.
    runStaggered(std::move(hits), auditionSpacingMs);
}

} // namespace quillaro
