// The upper-studio percussion editor: its shown name, hit edits with the hit
// audition, grid and kit, writing the editor pattern into measures, making it
// the default, and its export and import.

#include "model/TimelineModel.h"

#include "core/PatternValidation.h"
#include "core/StepGridEdits.h"
#include "model/EditorNoteList.h"
#include "model/NoteEditSupport.h"
#include "model/NoteAuditions.h"
#include "model/PatternFiles.h"
#include "model/PatternLibraryRules.h"
#include "model/PatternPreviewSyncEngine.h"

#include <algorithm>

namespace quillaro {

namespace fs = std::filesystem;

namespace {

// Name used for an editor that holds no hits. Both the shown name and the stored name fall back to
// it, and clearing the editor sets it as the pattern name.
constexpr const char* kRestPatternName = "休符 (無音)";

// Turns the instrument's stored text into an owned string so it can be joined into status messages
// and default file names.
std::string kitText(InternalInstrument instrument)
{
    return std::string(storedText(instrument));
}

} // namespace

// A saved pattern matches only when its grid, kit and hits all agree. A pattern without an
// instrument is compared as pandeiro, while loading such a pattern uses the percussion track's
// instrument instead.
bool TimelineModel::percussionPatternMatchesEditor(const SavedPercussionPattern& pattern) const
{
    return pattern.subdivisions == editorPercussionSubdivisions.get()
        && pattern.instrument.value_or(InternalInstrument::pandeiro) == editorPercussionInstrument.get()
        && PercussionNote::matchesMusically(pattern.notes, editorPercussionNotes.get());
}

std::string TimelineModel::editorPercussionCurrentPatternName() const
{
    // Resolves the shown name in order: a library name that the shared rules accept for a pattern
    // matching the editor, then the rest name for an empty editor, then the base name plus "*",
    // then a custom label with the step count. For example, with no library match, hits present,
    // no base name and 12 subdivisions, the label carries 12.
    const auto base = normalizedBasePatternName(editorPercussionPatternName.get());
    if (auto name = patternrules::shownLibraryName(
            savedPercussionPatterns.get(), activeDefaultPercussionPattern(), base,
            [this](const SavedPercussionPattern& p) { return percussionPatternMatchesEditor(p); }))
        return *name;
    if (editorPercussionNotes.get().empty())
        return kRestPatternName;
    if (base)
        return *base + "*";
    return "カスタム (" + std::to_string(editorPercussionSubdivisions.get()) + "等分)";
}

// Replaces the whole editor state and leaves the timeline as it was. The selection is cleared
// because the selected ids belonged to the hits being replaced.
void TimelineModel::loadPercussionPatternIntoEditor(SavedPercussionPattern pattern)
{
    // Patterns may come from outside: off-grid hits are dropped, lengths fitted.
    pattern = fittedToGrid(std::move(pattern));
    // The grid is clamped after fitting, so the stored step count stays within the allowed range
    // even when the file asks for more.
    editorPercussionSubdivisions.set(stepgrid::clampedSteps(pattern.subdivisions));
    editorPercussionNotes.set(PercussionNote::cloned(pattern.notes));
    editorPercussionSelectedIds.set({});
    editorPercussionPatternName.set(pattern.name);
    // With no instrument in the pattern, the editor takes the percussion track's current
    // instrument.
    editorPercussionInstrument.set(pattern.instrument.value_or(percussionTrackInstrument()));
    statusMessage.set("パーカッション「" + pattern.name + "」を試聴エディターに読み込みました（タイムライン未反映）");
}

void TimelineModel::toggleEditorPercussionNote(PercussionRole role, std::int64_t stepIndex)
{
    // A new hit gets a fresh random id, the clicked role and step, and a length of one step. The
    // audition below runs only when toggle returns true. Otherwise the method returns early.
    if (!editornotes::toggle(editorPercussionNotes, editorPercussionSelectedIds, static_cast<std::int64_t>(role),
                             stepIndex, [&] { return PercussionNote(Uuid::random(), role, stepIndex, 1); },
                             noteedit::editorAdmits<noteedit::PercussionPart>(*this)))
        return;
    // The new hit is heard through the percussion preview sound, whose
    // note-off follows whatever the level.
    const float level = PatternPreviewSyncEngine::shared().percussionPlayer().previewVolume.get();
    // Only the toggled role is auditioned, at the percussion track's address, using the preview
    // player's volume after clamping.
    noteaudition::playPercussionPreviewHits(editorPercussionInstrument.get(), {role},
                                            noteaudition::percussionAddress(tracks.get()),
                                            AccompanimentPreviewPlayer::clampedVolume(level));
}

void TimelineModel::moveEditorPercussionNote(const Uuid& noteId, std::int64_t toStep, PercussionRole toRole)
{
    // Unknown ids are rejected here, before mutate runs, because the result of moveToStep is
    // dereferenced to set the role.
    if (!stepgrid::indexOf(editorPercussionNotes.get(), noteId))
        return;
    // The grid passed to the move is at least two steps. A one-step editor moves hits as if it had
    // two.
    const std::int64_t n = std::max<std::int64_t>(editorPercussionSubdivisions.get(), 2);
    editorPercussionNotes.mutate([&](auto& list) { stepgrid::moveToStep(list, noteId, toStep, n)->role = toRole; });
}

std::vector<PercussionRole> TimelineModel::moveEditorPercussionNotes(const std::set<Uuid>& noteIds,
                                                                     std::int64_t deltaSteps,
                                                                     std::int64_t deltaRoleIndex)
{
    // The group is moved by steps and role rows within the current grid and the fixed role rows.
    // The distinct roles are taken from what moveGroup returns.
    return stepgrid::distinctRoles(editornotes::moveGroup(editorPercussionNotes, noteIds, deltaSteps, deltaRoleIndex,
                                                          editorPercussionSubdivisions.get(),
                                                          stepgrid::kPercussionRoleRows));
}

void TimelineModel::updateEditorPercussionNoteDuration(const Uuid& noteId, std::int64_t newDurationSteps)
{
    // The new length is checked against the current subdivisions inside updateLength.
    editornotes::updateLength(editorPercussionNotes, noteId, newDurationSteps, editorPercussionSubdivisions.get());
}

void TimelineModel::removeEditorPercussionNote(const Uuid& noteId)
{
    // Single removal goes through the set version, so selection cleanup happens in one place.
    removeEditorPercussionNotes({noteId});
}

void TimelineModel::removeEditorPercussionNotes(const std::set<Uuid>& noteIds)
{
    editornotes::remove(editorPercussionNotes, editorPercussionSelectedIds, noteIds);
}

void TimelineModel::setEditorPercussionSubdivisions(std::int64_t subdivisions)
{
    // The count is clamped before it is stored. The existing hits and selection are then fitted to
    // it, so no hit stays past the new grid.
    const std::int64_t n = stepgrid::clampedSteps(subdivisions);
    editorPercussionSubdivisions.set(n);
    editornotes::fitToGrid(editorPercussionNotes, editorPercussionSelectedIds, n);
}

void TimelineModel::setEditorPercussionInstrument(InternalInstrument instrument)
{
    // Only the editor's kit changes. Measures keep their own instrument until a pattern is
    // applied.
    editorPercussionInstrument.set(instrument);
    statusMessage.set("パーカッション試聴エディターの音源を「" + kitText(instrument) + "」に変更しました（タイムライン未変更）");
}

void TimelineModel::clearEditorPercussionNotes()
{
    editorPercussionNotes.set({});
    editorPercussionSelectedIds.set({});
    // Setting the rest name means a later apply stores that name for the empty pattern.
    editorPercussionPatternName.set(std::string(kRestPatternName));
    statusMessage.set("パーカッション試聴エディターをクリアしました（タイムライン未変更）");
}

// ---- Applying to measures ----

void TimelineModel::writeEditorPercussionPatternInto(std::size_t index, const std::optional<std::string>& name)
{
    // Each field is written separately. regenerateMeasure runs only after all four, so it rebuilds
    // from the complete new pattern.
    writeMeasure(index, [&](MeasureBlock& b) { b.percussionSubdivisions = editorPercussionSubdivisions.get(); });
    writeMeasure(index,
                 [&](MeasureBlock& b) { b.percussionNotes = PercussionNote::cloned(editorPercussionNotes.get()); });
    writeMeasure(index, [&](MeasureBlock& b) { b.percussionPatternName = name; });
    writeMeasure(index, [&](MeasureBlock& b) { b.percussionInstrument = editorPercussionInstrument.get(); });
    regenerateMeasure(index);
}

// The name the measures store: the base name of the editor's pattern name,
// else of the shown name, else the rest name for an editor without hits.
std::optional<std::string> TimelineModel::editorPercussionStoredName(const std::string& shown) const
{
    // The editor's own name comes first. If no base name exists and hits are present, nullopt is
    // returned and measures store no pattern name.
    if (auto base = normalizedBasePatternName(editorPercussionPatternName.get()))
        return base;
    if (auto base = normalizedBasePatternName(shown))
        return base;
    if (editorPercussionNotes.get().empty())
        return std::string(kRestPatternName);
    return std::nullopt;
}

void TimelineModel::applyEditorPercussionPatternToAllMeasures()
{
    // The names are computed once before the loop, so every measure receives the same name. With
    // no measures the loop is skipped and the message reports 0.
    const std::string shown = editorPercussionCurrentPatternName();
    const auto name = editorPercussionStoredName(shown);
    const std::size_t count = blocks.get().size();
    for (std::size_t i = 0; i < count; ++i)
        writeEditorPercussionPatternInto(i, name);
    statusMessage.set("パーカッション「" + shown + "（" + kitText(editorPercussionInstrument.get()) + "）」を全 "
                      + std::to_string(count) + " 小節に一括適用しました");
}

void TimelineModel::applyEditorPercussionPattern(std::int64_t toMeasure)
{
    // Out-of-range indexes are ignored without a status message. The index is zero-based, so index
    // 0 is reported as measure 1.
    if (!isMeasureIndex(toMeasure))
        return;
    const std::string shown = editorPercussionCurrentPatternName();
    writeEditorPercussionPatternInto(static_cast<std::size_t>(toMeasure), editorPercussionStoredName(shown));
    statusMessage.set("パーカッション「" + shown + "（" + kitText(editorPercussionInstrument.get()) + "）」を小節 "
                      + std::to_string(toMeasure + 1) + " に適用しました");
}

// ---- Default, export and import ----

void TimelineModel::setEditorPercussionAsDefault()
{
    // The shared rules pick an existing library entry from the editor's name and the match test.
    // If none is picked, a custom entry is built from the editor's grid, hits and kit.
    auto chosen = patternrules::chosenDefaultEntry(
        savedPercussionPatterns.get(), editorPercussionPatternName.get(),
        [this](const SavedPercussionPattern& p) { return percussionPatternMatchesEditor(p); });
    if (!chosen) {
        const InternalInstrument kit = editorPercussionInstrument.get();
        // The entry gets a random id and a name made from the kit text and the step count. It is
        // placed into the library through replaceNamed before it becomes the default.
        chosen.emplace(Uuid::random(),
                       "カスタム" + kitText(kit) + " (" + std::to_string(editorPercussionSubdivisions.get()) + "等分)",
                       editorPercussionSubdivisions.get(), PercussionNote::cloned(editorPercussionNotes.get()), kit);
        patternrules::replaceNamed(savedPercussionPatterns, *chosen);
    }
    // The editor takes the chosen name, so the shown name then resolves to the default entry.
    editorPercussionPatternName.set(chosen->name);
    setDefaultPercussionPattern(std::move(*chosen));
}

void TimelineModel::exportEditorPercussionPatternToFile(QObject* window)
{
    // The kit is taken now, the grid and the hits when the panel closes.
    const InternalInstrument kit = editorPercussionInstrument.get();
    // Save panel. The suggested file name is the kit text with slashes replaced, so it stays a
    // single file name, followed by the step count and the qlrperc extension.
    const PatternFilePanel panel{true, "パーカッションパターンをファイルに保存", "保存", percussionPatternsDirectoryURL(),
                                 patternfiles::slashesReplaced(kitText(kit)) + "_"
                                     + std::to_string(editorPercussionSubdivisions.get()) + "等分",
                                 "qlrperc"};
    presentPatternFilePanel(panel, window, [kit](TimelineModel& model, const fs::path& chosen) {
        // The pattern takes its name from the chosen file rather than from the editor.
        const std::string name = patternfiles::nameFromChosenFile(chosen, "qlrperc");
        SavedPercussionPattern pattern(Uuid::random(), name, model.editorPercussionSubdivisions.get(),
                                       PercussionNote::cloned(model.editorPercussionNotes.get()), kit);
        // Naming the editor and saving the library are left to exportToChosenFile, which decides
        // whether they run. When it returns false, it has already been given the status message,
        // and the success message is skipped.
        const auto nameAndSave = [&] {
            model.editorPercussionPatternName.set(name);
            model.savePercussionPatternsToDefaults();
        };
        if (!patternrules::exportToChosenFile(chosen, std::move(pattern), model.savedPercussionPatterns,
                                              model.statusMessage, nameAndSave))
            return;
        model.statusMessage.set("パーカッションパターン「" + name + "（" + kitText(kit) + "）」を保存しました");
    }, *this);
}

void TimelineModel::importPercussionPatternIntoEditorFromFile(QObject* window)
{
    // Open panel with no suggested file name, limited to the qlrperc extension.
    const PatternFilePanel panel{false, "パーカッションパターン ファイルを開く", "開く", percussionPatternsDirectoryURL(),
                                 "", "qlrperc"};
    presentPatternFilePanel(panel, window, [](TimelineModel& model, const fs::path& chosen) {
        // A successfully imported pattern passes through loadPercussionPatternIntoEditor, so the
        // file's hits are fitted and its grid clamped there. The library save is passed in as a
        // callback.
        if (auto pattern = patternrules::importChosenFile(chosen, "qlrperc", model.savedPercussionPatterns,
                                                          model.statusMessage,
                                                          [&] { model.savePercussionPatternsToDefaults(); }))
            model.loadPercussionPatternIntoEditor(std::move(*pattern));
    }, *this);
}

} // namespace quillaro
