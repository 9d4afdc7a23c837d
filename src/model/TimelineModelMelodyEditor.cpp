// The upper-studio melody editor: its shown name, note edits, copy and paste
// through the melody clipboard, grid and display pitch, loading a named
// melody pattern and saving the content as one.

#include "model/TimelineModel.h"

#include "core/NotePaste.h"
#include "core/PatternValidation.h"
#include "core/StepGridEdits.h"
#include "model/EditorNoteList.h"
#include "model/NoteEditSupport.h"
#include "model/NoteAuditions.h"
#include "model/FretboardModel.h"
#include "model/PatternLibraryRules.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quillaro {

namespace {

// This range bounds every pitch that this editor writes, moves or displays.
constexpr stepgrid::RowRange kPitches = stepgrid::kMelodyPitchRange;

std::uint8_t pitchInRange(std::int64_t pitch)
{
    // Pitches below or above the melody range land on its lowest or highest value.
    return static_cast<std::uint8_t>(std::clamp(pitch, kPitches.lowest, kPitches.highest));
}

// The same multiset of (step, pitch, length); ids, velocities and order aside.
bool sameMelody(const std::vector<Guitar2Note>& a, const std::vector<Guitar2Note>& b)
{
    // A size mismatch answers early and skips building and sorting both key lists.
    if (a.size() != b.size())
        return false;
    // Sorting the (step, pitch, length) tuples makes the comparison independent of order.
    // Duplicate notes count once each, so two notes at the same step and pitch differ from one.
    const auto keys = [](const std::vector<Guitar2Note>& notes) {
        std::vector<std::tuple<std::int64_t, int, std::int64_t>> out;
        out.reserve(notes.size());
        for (const Guitar2Note& n : notes)
            out.emplace_back(n.stepIndex, n.note, n.durationSteps);
        std::sort(out.begin(), out.end());
        return out;
    };
    return keys(a) == keys(b);
}

} // namespace

std::string TimelineModel::editorMelodyCurrentPatternName() const
{
    // The name is chosen in this order: "空" for no notes, then the first library pattern with
    // equal subdivisions and the same melody, then the base of the last loaded or saved name
    // marked with "*", and otherwise "カスタム".
    const auto& notes = editorMelodyNotes.get();
    if (notes.empty())
        return "空";
    const auto& library = savedMelodyPatterns.get();
    const auto match = std::find_if(library.begin(), library.end(), [&](const SavedMelodyPattern& p) {
        return p.subdivisions == editorMelodySubdivisions.get() && sameMelody(p.notes, notes);
    });
    if (match != library.end())
        return match->name;
    if (auto base = normalizedBasePatternName(editorMelodyPatternName.get()))
        return *base + "*";
    return "カスタム";
}

void TimelineModel::toggleEditorMelodyNote(std::int64_t stepIndex, std::uint8_t note)
{
    // The last step is subdivisions minus 1, and never below 0. Example: with 16 subdivisions,
    // step 20 becomes 15 and step -3 becomes 0. A new note lasts one step at default velocity, and
    // the editorAdmits check decides whether an added note is allowed.
    const std::int64_t last = std::max<std::int64_t>(editorMelodySubdivisions.get(), 1) - 1;
    const std::int64_t step = std::clamp<std::int64_t>(stepIndex, 0, last);
    editornotes::toggle(
        editorMelodyNotes, editorMelodySelectedIds, note, step,
        [&] { return Guitar2Note(Uuid::random(), step, note, 1, Guitar2Note::kDefaultVelocity); },
        noteedit::editorAdmits<noteedit::MelodyPart>(*this));
}

void TimelineModel::updateEditorMelodyNoteDuration(const Uuid& noteId, std::int64_t newDurationSteps)
{
    // The editor's own subdivisions bound the new length.
    editornotes::updateLength(editorMelodyNotes, noteId, newDurationSteps, editorMelodySubdivisions.get());
}

void TimelineModel::moveEditorMelodyNote(const Uuid& noteId, std::int64_t toStep, std::uint8_t toPitch)
{
    // Returning early for an unknown id keeps the mutation below, which dereferences moveToStep's
    // result unchecked, to ids present in the list.
    if (!stepgrid::indexOf(editorMelodyNotes.get(), noteId))
        return;
    // The move grid is at least 2 steps here, while toggling only floors at 1.
    const std::int64_t n = std::max<std::int64_t>(editorMelodySubdivisions.get(), 2);
    // A note that keeps its pitch keeps it even outside 40…108: a sideways
    // move never changes how it sounds.
    editorMelodyNotes.mutate([&](auto& list) {
        Guitar2Note* note = stepgrid::moveToStep(list, noteId, toStep, n);
        if (note->note != toPitch)
            note->note = pitchInRange(toPitch);
    });
}

std::vector<std::uint8_t> TimelineModel::moveEditorMelodyNotes(const std::set<Uuid>& noteIds, std::int64_t deltaSteps,
                                                               std::int64_t deltaPitch)
{
    // The set removes duplicates and sorts the pitches. Example: notes moved to 64, 60 and 64
    // return {60, 64}.
    std::set<std::uint8_t> pitches;
    for (const Guitar2Note& moved : editornotes::moveGroup(editorMelodyNotes, noteIds, deltaSteps, deltaPitch,
                                                           editorMelodySubdivisions.get(), kPitches))
        pitches.insert(moved.note);
    return {pitches.begin(), pitches.end()};
}

void TimelineModel::removeEditorMelodyNote(const Uuid& noteId)
{
    removeEditorMelodyNotes({noteId});
}

void TimelineModel::removeEditorMelodyNotes(const std::set<Uuid>& noteIds)
{
    editornotes::remove(editorMelodyNotes, editorMelodySelectedIds, noteIds);
}

// ---- Copy and paste ----

void TimelineModel::copyEditorMelodyNotes(const std::set<Uuid>& noteIds)
{
    std::vector<Guitar2Note> copied;
    for (const Guitar2Note& n : editorMelodyNotes.get()) {
        // Notes are collected in list order and then stable-sorted by step and pitch. After the
        // sort the front is the earliest, lowest note, whose name appears in the one-note message.
        if (noteIds.count(n.id))
            copied.push_back(n);
    }
    if (copied.empty())
        return;
    std::stable_sort(copied.begin(), copied.end(), [](const Guitar2Note& a, const Guitar2Note& b) {
        return std::tie(a.stepIndex, a.note) < std::tie(b.stepIndex, b.note);
    });
    const auto editing = editingMeasureIndex.get();
    const std::size_t count = copied.size();
    const std::string firstName = FretboardModel::noteName(copied.front().note);
    // The stored source measure number is one-based, or 0 when no measure is being edited.
    copiedGuitar2Notes.set(notepaste::makeCopied(editing ? *editing + 1 : 0,
                                                 stepgrid::clampedSteps(editorMelodySubdivisions.get()),
                                                 std::move(copied)));
    const std::string what = count == 1 ? "主旋律ノート「" + firstName + "」" : "主旋律ノート " + std::to_string(count) + " 個";
    statusMessage.set(what + "をコピーしました（上部スタジオ・任意の小節で右クリック→ペースト）");
}

void TimelineModel::pasteEditorMelodyNotes(std::int64_t atStep, std::optional<std::uint8_t> targetPitch,
                                           bool keepOriginalPosition)
{
    const auto& clipboard = copiedGuitar2Notes.get();
    if (!clipboard || clipboard->notes.empty())
        return;
    const std::int64_t steps = stepgrid::clampedSteps(editorMelodySubdivisions.get());
    notepaste::PasteFrame frame;
    // Source subdivisions below 2 are raised to 2. The pitch offset applies only when pasting to a
    // new position with a target pitch. Example: anchor pitch 60 with target 67 raises every note
    // by 7.
    frame.sourceSubdivisions = std::max<std::int64_t>(clipboard->sourceSubdivisions, 2);
    frame.anchorStep = clipboard->anchorStepIndex;
    frame.base = notepaste::pasteBase(keepOriginalPosition, atStep, steps, frame.sourceSubdivisions, frame.anchorStep);
    const std::int64_t pitchOffset = !keepOriginalPosition && targetPitch
                                         ? std::int64_t(*targetPitch) - std::int64_t(clipboard->anchorPitch)
                                         : 0;

    // The paste is built on a copy of the list. It is committed only when at least one note was
    // placed and the admits check accepts the new size; otherwise the editor is left untouched.
    std::vector<Guitar2Note> notes = editorMelodyNotes.get();
    std::vector<std::uint8_t> pasted;
    notepaste::pasteIntoList(notes, clipboard->notes, frame, steps,
                             [&](const Guitar2Note& source, const notepaste::Placement& p) {
                                 pasted.push_back(notepaste::pastedPitch(source.note, pitchOffset));
                                 return Guitar2Note(Uuid::random(), p.step, pasted.back(), p.length, source.velocity);
                             });
    const auto admits = noteedit::editorAdmits<noteedit::MelodyPart>(*this);
    if (pasted.empty() || !admits(editorMelodyNotes.get().size(), notes.size()))
        return;
    editorMelodyNotes.set(std::move(notes));
    // The selection is pruned to ids that still exist in the new list. The pasted pitches are then
    // auditioned on the melody track.
    editorMelodySelectedIds.set(stepgrid::existingIds(editorMelodyNotes.get(), editorMelodySelectedIds.get()));
    noteaudition::playMelodyTrackNotes(tracks.get(), pasted);
    statusMessage.set("主旋律ノート " + std::to_string(pasted.size()) + " 個を上部スタジオへペーストしました");
}

// ---- Grid, clearing, display pitch ----

void TimelineModel::setEditorMelodySubdivisions(std::int64_t subdivisions)
{
    const std::int64_t n = stepgrid::clampedSteps(subdivisions);
    // An unchanged grid returns before fitToGrid, so the notes and selection stay as they are.
    if (n == editorMelodySubdivisions.get())
        return;
    editorMelodySubdivisions.set(n);
    editornotes::fitToGrid(editorMelodyNotes, editorMelodySelectedIds, n);
}

void TimelineModel::clearEditorMelodyNotes()
{
    editorMelodyNotes.set({});
    editorMelodySelectedIds.set({});
    // Clearing the name means notes added later read "カスタム" rather than the old base name with
    // "*".
    editorMelodyPatternName.set(std::nullopt);
    statusMessage.set("上部スタジオの主旋律/アドリブをクリアしました");
}

void TimelineModel::shiftEditorMelodyDisplayPitch(std::int64_t deltaOctaves)
{
    // Eleven octaves span every MIDI note; a larger count moves no further.
    const std::int64_t octaves = std::clamp<std::int64_t>(deltaOctaves, -11, 11);
    // Example: display pitch 60 moved up one octave gives 72. Results past the melody range stop
    // at its edge.
    editorMelodyDisplayPitch.set(pitchInRange(std::int64_t(editorMelodyDisplayPitch.get()) + 12 * octaves));
    editorMelodyScrollTrigger.set(Uuid::random());
}

void TimelineModel::setEditorMelodyDisplayPitch(std::uint8_t pitch)
{
    editorMelodyDisplayPitch.set(pitchInRange(pitch));
    // A fresh uuid fires the scroll trigger even when the pitch did not change.
    editorMelodyScrollTrigger.set(Uuid::random());
}

// ---- Named patterns ----

void TimelineModel::loadMelodyPatternIntoEditor(SavedMelodyPattern pattern)
{
    // Patterns may come from outside: off-grid notes are dropped, lengths fitted.
    pattern = fittedToGrid(std::move(pattern));
    // Subdivisions and notes both come from the fitted pattern. Notes are cloned with fresh ids,
    // and the selection is cleared because old ids no longer match. The display pitch centres on
    // the notes' midpoint and stays unchanged for an empty pattern.
    editorMelodySubdivisions.set(stepgrid::clampedSteps(pattern.subdivisions));
    editorMelodyNotes.set(Guitar2Note::cloned(pattern.notes));
    editorMelodySelectedIds.set({});
    editorMelodyPatternName.set(pattern.name);
    std::vector<std::uint8_t> pitches;
    for (const Guitar2Note& n : pattern.notes)
        pitches.push_back(n.note);
    if (const auto middle = stepgrid::midpointPitch(pitches))
        editorMelodyDisplayPitch.set(pitchInRange(*middle));
    editorMelodyScrollTrigger.set(Uuid::random());
    statusMessage.set("主旋律パターン「" + pattern.name + "」を上部スタジオに読み込みました");
}

void TimelineModel::saveEditorMelodyPattern(const std::string& name)
{
    // Surrounding whitespace is trimmed, and a blank name saves nothing. An existing pattern with
    // that name is overwritten in place, keeping its id and position; otherwise a new entry with a
    // fresh id is appended. The library is then written to defaults.
    const QString trimmed = QString::fromStdString(name).trimmed();
    if (trimmed.isEmpty())
        return;
    const std::string stored = trimmed.toStdString();
    std::vector<Guitar2Note> notes = Guitar2Note::cloned(editorMelodyNotes.get());
    const std::int64_t subdivisions = editorMelodySubdivisions.get();
    const auto& library = savedMelodyPatterns.get();
    const auto named = std::find_if(library.begin(), library.end(),
                                    [&](const SavedMelodyPattern& p) { return p.name == stored; });
    if (named != library.end()) {
        // The position is taken before mutate, so the lambda works by index on the list it is
        // handed.
        const auto offset = named - library.begin();
        savedMelodyPatterns.mutate([&](std::vector<SavedMelodyPattern>& list) {
            list[static_cast<std::size_t>(offset)].subdivisions = subdivisions;
            list[static_cast<std::size_t>(offset)].notes = std::move(notes);
        });
    } else {
        savedMelodyPatterns.mutate([&](std::vector<SavedMelodyPattern>& list) {
            list.emplace_back(Uuid::random(), stored, subdivisions, std::move(notes));
        });
    }
    editorMelodyPatternName.set(stored);
    saveMelodyPatternsToDefaults();
    statusMessage.set("主旋律パターン「" + stored + "」を保存しました");
}

} // namespace quillaro
