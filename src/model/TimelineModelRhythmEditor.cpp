// The upper-studio rhythm-guitar editor: its shown name, note edits, grid,
// writing the editor pattern into measures, making it the default, and its
// export and import.

#include "model/TimelineModel.h"

#include "core/StepGridEdits.h"
#include "model/EditorNoteList.h"
#include "model/NoteEditSupport.h"
#include "model/PatternFiles.h"
#include "model/PatternLibraryRules.h"

#include <algorithm>

namespace quillaro {

namespace fs = std::filesystem;

namespace {

// Clamps a step count with stepgrid::clampedSteps; the grid values taken from a loaded pattern or
// from setEditorRhythmSubdivisions pass through it before they reach the editor.
std::int64_t gridInRange(std::int64_t subdivisions)
{
    return stepgrid::clampedSteps(subdivisions);
}

} // namespace

// The label comes from the first of three sources that applies: a library name chosen by
// shownLibraryName among saved patterns that match the editor, then the editor's normalized base
// name with an asterisk appended, then a custom label that carries the step count (16 steps gives
// a label containing "16").
std::string TimelineModel::editorRhythmCurrentPatternName() const
{
    const auto base = normalizedBasePatternName(editorRhythmPatternName.get());
    // A saved pattern matches only if its subdivision count equals the editor's and
    // matchesMusically accepts its notes against the editor notes, so the same notes on another
    // grid never match.
    const auto matches = [this](const SavedRhythmGuitarPattern& p) {
        return p.subdivisions == editorRhythmSubdivisions.get()
            && RhythmGuitarNote::matchesMusically(p.notes, editorRhythmNotes.get());
    };
    if (auto name = patternrules::shownLibraryName(savedRhythmGuitarPatterns.get(),
                                                   activeDefaultRhythmGuitarPattern(), base, matches))
        return *name;
    if (base)
        return *base + "*";
    return "カスタム (" + std::to_string(editorRhythmSubdivisions.get()) + "等分)";
}

void TimelineModel::loadRhythmPatternIntoEditor(SavedRhythmGuitarPattern pattern)
{
    // The pattern's grid is clamped on load, so a file or library entry with an out-of-range count
    // still gives a usable editor grid.
    editorRhythmSubdivisions.set(gridInRange(pattern.subdivisions));
    editorRhythmNotes.set(RhythmGuitarNote::cloned(pattern.notes));
    // The selection is emptied because the ids it held belonged to the replaced notes.
    editorRhythmSelectedIds.set({});
    editorRhythmPatternName.set(pattern.name);
    statusMessage.set("リズムパターン「" + pattern.name + "」を試聴エディターに読み込みました（タイムライン未反映）");
}

void TimelineModel::toggleEditorRhythmNote(RhythmGuitarRole role, std::int64_t stepIndex)
{
    // The role's enum value serves as the row index; a note to add is built as a one-step note
    // with a fresh id, and the rhythm part's editorAdmits check is handed to toggle with it.
    editornotes::toggle(editorRhythmNotes, editorRhythmSelectedIds, static_cast<std::int64_t>(role), stepIndex,
                        [&] { return RhythmGuitarNote(Uuid::random(), role, stepIndex, 1); },
                        noteedit::editorAdmits<noteedit::RhythmPart>(*this));
}

void TimelineModel::moveEditorRhythmNote(const Uuid& noteId, std::int64_t toStep, RhythmGuitarRole toRole)
{
    // An unknown id changes nothing, and moveToStep is reached only for a note that is in the
    // list, since its result is dereferenced to set the role.
    if (!stepgrid::indexOf(editorRhythmNotes.get(), noteId))
        return;
    // The grid passed to moveToStep is never below 2 steps, even when the editor's subdivision
    // count is smaller.
    const std::int64_t n = std::max<std::int64_t>(editorRhythmSubdivisions.get(), 2);
    editorRhythmNotes.mutate([&](auto& list) { stepgrid::moveToStep(list, noteId, toStep, n)->role = toRole; });
}

std::vector<RhythmGuitarRole> TimelineModel::moveEditorRhythmNotes(const std::set<Uuid>& noteIds,
                                                                   std::int64_t deltaSteps, std::int64_t deltaRoleIndex)
{
    // Returns the distinct roles found in moveGroup's result; the move is bounded by the editor
    // grid and by kRhythmRoleRows rows.
    return stepgrid::distinctRoles(editornotes::moveGroup(editorRhythmNotes, noteIds, deltaSteps, deltaRoleIndex,
                                                          editorRhythmSubdivisions.get(), stepgrid::kRhythmRoleRows));
}

void TimelineModel::updateEditorRhythmNoteDuration(const Uuid& noteId, std::int64_t newDurationSteps)
{
    editornotes::updateLength(editorRhythmNotes, noteId, newDurationSteps, editorRhythmSubdivisions.get());
}

void TimelineModel::removeEditorRhythmNote(const Uuid& noteId)
{
    removeEditorRhythmNotes({noteId});
}

void TimelineModel::removeEditorRhythmNotes(const std::set<Uuid>& noteIds)
{
    editornotes::remove(editorRhythmNotes, editorRhythmSelectedIds, noteIds);
}

void TimelineModel::setEditorRhythmSubdivisions(std::int64_t subdivisions)
{
    // The clamped count goes to both the editor and activeRhythmGuitarSubdivisions so the two
    // agree, and only then are the existing notes and the selection fitted to the new grid.
    const std::int64_t n = gridInRange(subdivisions);
    editorRhythmSubdivisions.set(n);
    activeRhythmGuitarSubdivisions.set(n);
    editornotes::fitToGrid(editorRhythmNotes, editorRhythmSelectedIds, n);
}

void TimelineModel::clearEditorRhythmNotes()
{
    editorRhythmNotes.set({});
    editorRhythmSelectedIds.set({});
    // Dropping the name leaves editorRhythmCurrentPatternName with only a library match or the
    // custom label to show.
    editorRhythmPatternName.set(std::nullopt);
    statusMessage.set("リズムパターンエディターをクリアしました（タイムライン未変更）");
}

void TimelineModel::writeEditorRhythmPatternInto(std::size_t index, const std::optional<std::string>& name)
{
    // The measure is written one field per writeMeasure call, and regenerateMeasure runs once
    // after all three so it sees the new grid, notes and name together.
    writeMeasure(index, [&](MeasureBlock& b) { b.rhythmSubdivisions = editorRhythmSubdivisions.get(); });
    writeMeasure(index, [&](MeasureBlock& b) { b.rhythmGuitarNotes = RhythmGuitarNote::cloned(editorRhythmNotes.get()); });
    writeMeasure(index, [&](MeasureBlock& b) { b.rhythmGuitarPatternName = name; });
    regenerateMeasure(index);
}

void TimelineModel::applyEditorRhythmPatternToAllMeasures()
{
    const std::string shown = editorRhythmCurrentPatternName();
    // The stored name prefers the editor's own base name; without one the shown label is
    // normalized instead, so a library match can still name the measures, while the status message
    // always uses the shown label.
    std::optional<std::string> name = normalizedBasePatternName(editorRhythmPatternName.get());
    if (!name)
        name = normalizedBasePatternName(shown);
    // With no measures the loop writes nothing and the message reports 0 measures.
    const std::size_t count = blocks.get().size();
    for (std::size_t i = 0; i < count; ++i)
        writeEditorRhythmPatternInto(i, name);
    statusMessage.set("リズムパターン「" + shown + "」を全 " + std::to_string(count) + " 小節に一括適用しました");
}

void TimelineModel::applyEditorRhythmPattern(std::int64_t toMeasure)
{
    // An index outside the song writes nothing and sets no message.
    if (!isMeasureIndex(toMeasure))
        return;
    const std::string shown = editorRhythmCurrentPatternName();
    std::optional<std::string> name = normalizedBasePatternName(editorRhythmPatternName.get());
    if (!name)
        name = normalizedBasePatternName(shown);
    writeEditorRhythmPatternInto(static_cast<std::size_t>(toMeasure), name);
    // The message counts measures from 1, so toMeasure 0 is reported as measure 1.
    statusMessage.set("リズムパターン「" + shown + "」を小節 " + std::to_string(toMeasure + 1) + " に適用しました");
}

void TimelineModel::setEditorRhythmAsDefault()
{
    // Same match rule as editorRhythmCurrentPatternName: equal grid and musically matching notes.
    const auto matches = [this](const SavedRhythmGuitarPattern& p) {
        return p.subdivisions == editorRhythmSubdivisions.get()
            && RhythmGuitarNote::matchesMusically(p.notes, editorRhythmNotes.get());
    };
    auto chosen = patternrules::chosenDefaultEntry(savedRhythmGuitarPatterns.get(), editorRhythmPatternName.get(),
                                                   matches);
    // When chosenDefaultEntry finds nothing, a new entry with a fresh id and a custom label
    // carrying the step count is made and put into the saved library with replaceNamed before it
    // becomes the default.
    if (!chosen) {
        chosen.emplace(Uuid::random(), "カスタム既定 (" + std::to_string(editorRhythmSubdivisions.get()) + "等分)",
                       editorRhythmSubdivisions.get(), RhythmGuitarNote::cloned(editorRhythmNotes.get()));
        patternrules::replaceNamed(savedRhythmGuitarPatterns, *chosen);
    }
    // The name is set before the move below, which leaves chosen emptied; the editor then shows
    // the default's name.
    editorRhythmPatternName.set(chosen->name);
    setDefaultRhythmGuitarPattern(std::move(*chosen));
}

void TimelineModel::exportEditorRhythmPatternToFile(QObject* window)
{
    // A save panel (first field true) suggesting a file name built from the editor's step count,
    // with the qlrpat extension.
    const PatternFilePanel panel{true, "リズム和音パターンをファイルに保存", "保存", patternsDirectoryURL(),
                                 "パターン_" + std::to_string(editorRhythmSubdivisions.get()) + "等分", "qlrpat"};
    // The pattern is taken as the editor holds it when the panel closes.
    presentPatternFilePanel(panel, window, [](TimelineModel& model, const fs::path& chosen) {
        // The saved pattern is named after the file the user chose, not after the editor's current
        // name.
        const std::string name = patternfiles::nameFromChosenFile(chosen, "qlrpat");
        SavedRhythmGuitarPattern pattern(Uuid::random(), name, model.editorRhythmSubdivisions.get(),
                                         RhythmGuitarNote::cloned(model.editorRhythmNotes.get()));
        // Handed to exportToChosenFile as the step that renames the editor pattern after the file
        // and stores the library in the defaults.
        const auto nameAndSave = [&] {
            model.editorRhythmPatternName.set(name);
            model.saveRhythmGuitarPatternsToDefaults();
        };
        // statusMessage is handed to exportToChosenFile; on a false result this returns without
        // setting its own success message.
        if (!patternrules::exportToChosenFile(chosen, std::move(pattern), model.savedRhythmGuitarPatterns,
                                              model.statusMessage, nameAndSave))
            return;
        model.statusMessage.set("リズムパターンを「" + chosen.filename().string() + "」に保存しました");
    }, *this);
}

void TimelineModel::importRhythmPatternIntoEditorFromFile(QObject* window)
{
    // An open panel (first field false) with no suggested file name, limited to the qlrpat
    // extension.
    const PatternFilePanel panel{false, "リズム和音パターン ファイルを開く", "開く", patternsDirectoryURL(), "", "qlrpat"};
    presentPatternFilePanel(panel, window, [](TimelineModel& model, const fs::path& chosen) {
        // Only a pattern that importChosenFile returns reaches the editor; loading it replaces the
        // editor notes, grid and name and clears the selection.
        if (auto pattern = patternrules::importChosenFile(chosen, "qlrpat", model.savedRhythmGuitarPatterns,
                                                          model.statusMessage,
                                                          [&] { model.saveRhythmGuitarPatternsToDefaults(); }))
            model.loadRhythmPatternIntoEditor(std::move(*pattern));
    }, *this);
}

} // namespace quillaro
