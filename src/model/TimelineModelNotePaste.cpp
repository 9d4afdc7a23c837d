// Note copy and paste: the melody, rhythm-guitar and percussion clipboards
// filled from measures or the upper-studio editors, and pasted into measures
// (running on into the following ones) or into the editors.

#include "model/TimelineModel.h"

#include "core/FretboardTheory.h"
#include "core/NotePaste.h"
#include "model/NoteAuditions.h"
#include "model/NoteEditSupport.h"
#include "model/PatternPreviewPlayer.h"

#include <algorithm>
#include <map>

namespace quillaro {

using namespace noteedit;
using notepaste::PasteFrame;
using notepaste::Placement;

namespace {

// The two hints end every copy message: melody copies from measures use kMeasureCopyHint, while
// rhythm-guitar and percussion copies use kStudioCopyHint, whichever grid the notes came from.
constexpr const char* kMeasureCopyHint = "をコピーしました（任意の小節・マスで右クリック→ペースト）";
constexpr const char* kStudioCopyHint = "をコピーしました（上部スタジオ・任意の小節で右クリック→ペースト）";

// The notes of `notes` whose id is in `ids`, in copy order.
template <class Note>
std::vector<Note> selectedInCopyOrder(const std::vector<Note>& notes, const std::set<Uuid>& ids)
{
    std::vector<Note> taken;
    for (const Note& note : notes)
        if (ids.contains(note.id))
            taken.push_back(note);
    // Notes are gathered in list order and then reordered by notepaste::sortIntoCopyOrder, which
    // fixes the order the clipboard keeps; ids that match no note are ignored.
    notepaste::sortIntoCopyOrder(taken);
    return taken;
}

// A single melody note is named by its pitch through FretboardTheory::noteName; two or more notes
// are only counted.
std::string copyMessage(const std::vector<Guitar2Note>& notes)
{
    if (notes.size() == 1)
        return "主旋律ノート「" + FretboardTheory::noteName(notes.front().note) + "」" + kMeasureCopyHint;
    return "主旋律ノート " + std::to_string(notes.size()) + " 個" + kMeasureCopyHint;
}

template <class Note>
std::string roleCopyMessage(const char* opening, const std::vector<Note>& notes)
{
    // A single stroke or hit shows its stored role text and its length in steps; more notes show
    // only the count, e.g. three notes give the opening, " 3 個" and the hint.
    if (notes.size() == 1)
        return std::string(opening) + "（" + std::string(storedText(notes.front().role)) + " / 長さ"
            + std::to_string(notes.front().durationSteps) + "）" + kStudioCopyHint;
    return std::string(opening) + " " + std::to_string(notes.size()) + " 個" + kStudioCopyHint;
}

std::string copyMessage(const std::vector<RhythmGuitarNote>& notes)
{
    return roleCopyMessage("リズム和音ノート", notes);
}

std::string copyMessage(const std::vector<PercussionNote>& notes)
{
    return roleCopyMessage("パーカッションノート", notes);
}

// Fills `clipboard` from the selected notes of a grid and reports it; a
// selection that matches no note leaves everything as it was.
template <class Note, class Clipboard>
void copyNotes(TimelineModel& model, Published<std::optional<Clipboard>>& clipboard, const std::vector<Note>& notes,
               const std::set<Uuid>& ids, std::int64_t sourceMeasureNumber, std::int64_t subdivisions)
{
    std::vector<Note> taken = selectedInCopyOrder(notes, ids);
    if (taken.empty())
        return;
    // The message is built before `taken` is moved into the clipboard, because after the move the
    // vector can no longer be counted or read.
    const std::string message = copyMessage(taken);
    // The clipboard records the 1-based source measure number and the source grid's subdivisions,
    // which frameFor later reads back as the source frame.
    clipboard.set(notepaste::makeCopied(sourceMeasureNumber, subdivisions, std::move(taken)));
    model.statusMessage.set(message);
}

std::int64_t editorSourceMeasureNumber(const TimelineModel& model)
{
    const auto& editing = model.editingMeasureIndex.get();
    // The editors report the 1-based number of the measure being edited, or 0 when none is; e.g.
    // editing index 4 gives 5.
    return editing ? *editing + 1 : 0;
}

template <class Copied>
PasteFrame frameFor(const Copied& copied, bool keepOriginalPosition, std::optional<std::int64_t> atStep,
                    std::int64_t targetSteps)
{
    PasteFrame frame;
    // At least 2 source subdivisions are assumed, so a clipboard recorded with 0 or 1 still maps
    // onto steps; e.g. 0 becomes 2.
    frame.sourceSubdivisions = std::max<std::int64_t>(2, copied.sourceSubdivisions);
    frame.anchorStep = copied.anchorStepIndex;
    // pasteBase picks the starting step from the keep flag, the clicked step, the target's step
    // count, the source subdivisions and the copy's anchor step.
    frame.base = notepaste::pasteBase(keepOriginalPosition, atStep, targetSteps, frame.sourceSubdivisions,
                                      frame.anchorStep);
    return frame;
}

// The row offset of a role paste: towards `atRole` unless the notes keep
// their own positions, with the whole group kept inside the rows.
template <class Note, class Role>
std::int64_t roleOffset(const std::vector<Note>& notes, Role anchorRole, std::optional<Role> atRole,
                        bool keepOriginalPosition, stepgrid::RowRange rows)
{
    // No row shift when notes keep their positions, when no row was clicked, or when there are no
    // notes, since minmax_element on an empty list yields only end iterators.
    if (keepOriginalPosition || !atRole || notes.empty())
        return 0;
    // The group's lowest and highest rows, with the row count rows.highest + 1, let rowOffset move
    // the group towards atRole relative to the anchor role.
    const auto [low, high] = std::minmax_element(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return stepgrid::rowOf(a) < stepgrid::rowOf(b);
    });
    return notepaste::rowOffset(static_cast<std::int64_t>(*atRole), static_cast<std::int64_t>(anchorRole),
                                stepgrid::rowOf(*low), stepgrid::rowOf(*high), rows.highest + 1);
}

// A copied stroke or hit as pasted: a new id, its placement, its row moved by `rowOffset`.
template <class Note>
Note pastedRoleNote(const Note& source, const Placement& placement, std::int64_t rowOffset)
{
    // A fresh random id keeps each pasted note apart from its source and from earlier pastes of
    // the same clipboard; the role comes from the source, the step and length from the placement.
    Note note(Uuid::random(), source.role, placement.step, placement.length);
    // The row starts from the source's own row, so an offset of 0 leaves the note on the row it
    // was copied from.
    stepgrid::setRow(note, stepgrid::rowOf(source) + rowOffset);
    return note;
}

// What a paste into the measures placed.
template <class Note>
struct MeasurePaste {
    std::vector<Note> pasted;      // in clipboard order
    std::vector<std::size_t> measures; // touched measure indices, ascending
};

// Pastes copied notes of one part into the measures from `toMeasure` on:
// each placed note replaces the notes of its step and row there. Touched
// measures lose the part's pattern name and have their events generated
// again; the song is written once. A paste that would leave a measure with
// more notes than a part may hold places nothing.
template <class Part, class Build>
MeasurePaste<typename Part::Note> pasteIntoMeasures(TimelineModel& model, std::int64_t toMeasure,
                                                    const std::vector<typename Part::Note>& copied,
                                                    const PasteFrame& frame, Build build)
{
    using Note = typename Part::Note;
    MeasurePaste<Note> result;
    const MeasureList& song = model.blocks.get();
    // Both callers check toMeasure with isSongMeasure before coming here, so the cast to an index
    // stays inside the song.
    const auto first = static_cast<std::size_t>(toMeasure);
    // stepsOf gives the clamped step count of the measure `offset` places after the first, which
    // lets placeOnTimeline carry a note past one measure's end into the following ones.
    const auto stepsOf = [&](std::int64_t offset) {
        return stepgrid::clampedSteps(Part::steps(song[first + static_cast<std::size_t>(offset)]));
    };
    // Edits go to copies keyed by measure index; the map keeps them in ascending order, which is
    // why result.measures comes out ascending, and the song is left alone until every check
    // passes.
    std::map<std::size_t, MeasureBlock> edited;
    for (const Note& source : copied) {
        // Placement is bounded by the measures left from `first` on; a note with nowhere to go is
        // skipped and is not counted in result.pasted.
        const std::optional<Placement> placement = notepaste::placeOnTimeline(
            frame, source.stepIndex, source.durationSteps, static_cast<std::int64_t>(song.size() - first), stepsOf);
        if (!placement)
            continue;
        const std::size_t index = first + static_cast<std::size_t>(placement->measureOffset);
        // The first note landing in a measure copies that measure from the song; later notes in
        // the same measure edit the same copy.
        MeasureBlock& block = edited.try_emplace(index, song[index]).first->second;
        Note pasted = build(source, *placement);
        result.pasted.push_back(pasted);
        notepaste::putReplacing(Part::notes(block), std::move(pasted));
    }
    // When nothing was placed, no measure is written or reported.
    if (edited.empty())
        return result;
    // All copies are checked against the note limit before any is applied, so a single measure
    // over the limit cancels the whole paste and returns an empty result.
    for (const auto& [index, block] : edited)
        if (!partWithinNoteLimit<Part>(model, index, song[index], block))
            return {};
    for (auto& [index, block] : edited) {
        // Clearing the part's pattern name and regenerating events happen on the copies, ahead of
        // the single write below.
        Part::patternName(block).reset();
        model.generateArrangements(block);
        result.measures.push_back(index);
    }
    // One mutate writes every edited measure, so observers of blocks see the whole paste as one
    // change.
    model.blocks.mutate([&](MeasureList& list) {
        for (auto& [index, block] : edited)
            list.set(index, std::move(block));
    });
    return result;
}

// Pastes a role clipboard into the measures from `toMeasure` on, moved to
// `atRole` and `atStep` unless the notes keep their own positions.
template <class Part, class Copied, class Role>
MeasurePaste<typename Part::Note> pasteRoleNotes(TimelineModel& model, const std::optional<Copied>& copied,
                                                 std::int64_t toMeasure, std::optional<Role> atRole,
                                                 std::optional<std::int64_t> atStep, bool keepOriginalPosition)
{
    using Note = typename Part::Note;
    // A missing or empty clipboard, or a target outside the song, returns an empty result, which
    // the callers read as nothing pasted.
    if (!copied || copied->notes.empty() || !isSongMeasure(model, toMeasure))
        return {};
    // The target measure's clamped step count is what the paste frame uses to place a clicked
    // step.
    const std::int64_t targetSteps =
        stepgrid::clampedSteps(Part::steps(model.blocks.get()[static_cast<std::size_t>(toMeasure)]));
    const PasteFrame frame = frameFor(*copied, keepOriginalPosition, atStep, targetSteps);
    const std::int64_t offset = roleOffset(copied->notes, copied->anchorRole, atRole, keepOriginalPosition, Part::rows);
    // The row offset is computed once for the whole group and applied to each pasted note alike.
    return pasteIntoMeasures<Part>(model, toMeasure, copied->notes, frame, [&](const Note& source, const Placement& p) {
        return pastedRoleNote(source, p, offset);
    });
}

template <class Note>
void reportMeasurePaste(TimelineModel& model, const char* opening, std::int64_t toMeasure,
                        const MeasurePaste<Note>& paste)
{
    std::string range = "小節 ";
    // With fewer than two touched measures the range shows toMeasure itself; otherwise it spans
    // the first and last touched indices, e.g. measures {3, 4} give "小節 4〜5".
    if (paste.measures.size() < 2)
        range += std::to_string(toMeasure + 1);
    else
        range += std::to_string(paste.measures.front() + 1) + "〜" + std::to_string(paste.measures.back() + 1);
    model.statusMessage.set(std::string(opening) + std::to_string(paste.pasted.size()) + " 個を" + range
                            + "へペーストしました");
}

// Pastes a role clipboard into an editor's list; the list is assigned once and
// its selection keeps only the ids still present. Returns the pasted notes:
// none when the list would hold more notes than a part may.
template <class Note, class Copied, class Role, class Admits>
std::vector<Note> pasteIntoEditor(TimelineModel& model, const Copied& copied, Published<std::vector<Note>>& list,
                                  Published<std::set<Uuid>>& selection, std::int64_t editorSteps,
                                  std::optional<Role> atRole, std::optional<std::int64_t> atStep,
                                  bool keepOriginalPosition, stepgrid::RowRange rows, Admits admits,
                                  const char* opening)
{
    const std::int64_t steps = stepgrid::clampedSteps(editorSteps);
    const PasteFrame frame = frameFor(copied, keepOriginalPosition, atStep, steps);
    const std::int64_t offset = roleOffset(copied.notes, copied.anchorRole, atRole, keepOriginalPosition, rows);
    // The paste works on a copy of the list so that a refused paste leaves the editor as it was.
    std::vector<Note> working = list.get();
    std::vector<Note> pasted;
    // pasteIntoList places the notes within the single editor grid of `steps` steps; the builder
    // both records each new note and hands it back for insertion.
    notepaste::pasteIntoList(working, copied.notes, frame, steps, [&](const Note& source, const Placement& p) {
        pasted.push_back(pastedRoleNote(source, p, offset));
        return pasted.back();
    });
    if (pasted.empty())
        return pasted;
    // admits compares the list sizes before and after; a refusal discards the whole paste and
    // returns no notes, so the callers skip auditioning.
    if (!admits(list.get().size(), working.size()))
        return {};
    list.set(std::move(working));
    // Notes replaced by the paste are gone from the list, so their ids are dropped from the
    // selection while the other selected ids stay.
    std::set<Uuid> present;
    for (const Note& note : list.get())
        present.insert(note.id);
    selection.mutate([&](std::set<Uuid>& ids) { std::erase_if(ids, [&](const Uuid& id) { return !present.contains(id); }); });
    model.statusMessage.set(std::string(opening) + std::to_string(pasted.size()) + " 個を試聴エディターへペーストしました");
    return pasted;
}

} // namespace

// ---- Copies ----

void TimelineModel::copyGuitar2Notes(std::int64_t measureIndex, const std::set<Uuid>& noteIds)
{
    // An index outside the song copies nothing and leaves the clipboard as it was.
    if (!isSongMeasure(*this, measureIndex))
        return;
    const MeasureBlock& block = blocks.get()[static_cast<std::size_t>(measureIndex)];
    // The clipboard records measureIndex + 1 as the source measure number and the measure's melody
    // subdivisions as the source grid.
    copyNotes(*this, copiedGuitar2Notes, block.guitar2Notes, noteIds, measureIndex + 1, block.guitar2Subdivisions);
}

void TimelineModel::copyRhythmGuitarNotes(std::int64_t measureIndex, const std::set<Uuid>& noteIds)
{
    if (!isSongMeasure(*this, measureIndex))
        return;
    const MeasureBlock& block = blocks.get()[static_cast<std::size_t>(measureIndex)];
    copyNotes(*this, copiedRhythmNotes, block.rhythmGuitarNotes, noteIds, measureIndex + 1, block.rhythmSubdivisions);
}

void TimelineModel::copyRhythmGuitarNote(std::int64_t measureIndex, const Uuid& noteId)
{
    // A single id goes through the set form, so it follows the same no-match and message rules.
    copyRhythmGuitarNotes(measureIndex, {noteId});
}

void TimelineModel::copyEditorRhythmGuitarNotes(const std::set<Uuid>& noteIds)
{
    // Editor copies take the notes and subdivisions from the editor's published state instead of
    // from a measure.
    copyNotes(*this, copiedRhythmNotes, editorRhythmNotes.get(), noteIds, editorSourceMeasureNumber(*this),
              editorRhythmSubdivisions.get());
}

void TimelineModel::copyEditorRhythmGuitarNote(const Uuid& noteId)
{
    copyEditorRhythmGuitarNotes({noteId});
}

void TimelineModel::copyPercussionNotes(std::int64_t measureIndex, const std::set<Uuid>& noteIds)
{
    if (!isSongMeasure(*this, measureIndex))
        return;
    const MeasureBlock& block = blocks.get()[static_cast<std::size_t>(measureIndex)];
    copyNotes(*this, copiedPercussionNotes, block.percussionNotes, noteIds, measureIndex + 1,
              block.percussionSubdivisions);
}

void TimelineModel::copyPercussionNote(std::int64_t measureIndex, const Uuid& noteId)
{
    copyPercussionNotes(measureIndex, {noteId});
}

void TimelineModel::copyEditorPercussionNotes(const std::set<Uuid>& noteIds)
{
    copyNotes(*this, copiedPercussionNotes, editorPercussionNotes.get(), noteIds, editorSourceMeasureNumber(*this),
              editorPercussionSubdivisions.get());
}

void TimelineModel::copyEditorPercussionNote(const Uuid& noteId)
{
    copyEditorPercussionNotes({noteId});
}

// ---- Pastes into measures ----

void TimelineModel::pasteGuitar2Notes(std::int64_t toMeasure, std::int64_t atStep,
                                      std::optional<std::uint8_t> targetPitch, bool keepOriginalPosition)
{
    const auto& copied = copiedGuitar2Notes.get();
    if (!copied || copied->notes.empty() || !isSongMeasure(*this, toMeasure))
        return;
    const std::int64_t targetSteps =
        stepgrid::clampedSteps(blocks.get()[static_cast<std::size_t>(toMeasure)].guitar2Subdivisions);
    const PasteFrame frame = frameFor(*copied, keepOriginalPosition, atStep, targetSteps);
    // The pitch shift is the target pitch minus the clipboard's anchor pitch, e.g. 64 over an
    // anchor of 60 moves every note up 4; it is 0 when positions are kept or no pitch was given.
    const std::int64_t pitchOffset =
        !keepOriginalPosition && targetPitch ? std::int64_t{*targetPitch} - copied->anchorPitch : 0;
    const auto paste = pasteIntoMeasures<MelodyPart>(
        *this, toMeasure, copied->notes, frame, [&](const Guitar2Note& source, const Placement& p) {
            // pastedPitch applies the shift to each source pitch; the velocity carries over
            // unchanged.
            return Guitar2Note(Uuid::random(), p.step, notepaste::pastedPitch(source.note, pitchOffset), p.length,
                               source.velocity);
        });
    if (paste.pasted.empty())
        return;
    // The pitches are auditioned on the melody track in clipboard order, only after a paste that
    // placed notes.
    std::vector<std::uint8_t> pitches;
    for (const Guitar2Note& note : paste.pasted)
        pitches.push_back(note.note);
    noteaudition::playMelodyTrackNotes(tracks.get(), std::move(pitches));
    reportMeasurePaste(*this, "主旋律ノート ", toMeasure, paste);
}

void TimelineModel::pasteRhythmGuitarNotes(std::int64_t toMeasure, std::optional<RhythmGuitarRole> atRole,
                                           std::optional<std::int64_t> atStep, bool keepOriginalPosition)
{
    const auto paste = pasteRoleNotes<RhythmPart>(*this, copiedRhythmNotes.get(), toMeasure, atRole, atStep,
                                                  keepOriginalPosition);
    if (!paste.pasted.empty())
        reportMeasurePaste(*this, "リズム和音ノート ", toMeasure, paste);
}

void TimelineModel::pastePercussionNotes(std::int64_t toMeasure, std::optional<PercussionRole> atRole,
                                         std::optional<std::int64_t> atStep, bool keepOriginalPosition)
{
    const auto paste = pasteRoleNotes<PercussionPart>(*this, copiedPercussionNotes.get(), toMeasure, atRole, atStep,
                                                      keepOriginalPosition);
    if (paste.pasted.empty())
        return;
    // Each distinct pasted role is auditioned once, with the percussion instrument of the target
    // measure.
    noteaudition::playPercussionTrackHits(percussionInstrument(toMeasure), stepgrid::distinctRoles(paste.pasted),
                                          noteaudition::percussionAddress(tracks.get()));
    reportMeasurePaste(*this, "パーカッションノート ", toMeasure, paste);
}

// ---- Pastes into the editors ----

void TimelineModel::pasteEditorRhythmGuitarNotes(std::optional<RhythmGuitarRole> atRole,
                                                 std::optional<std::int64_t> atStep, bool keepOriginalPosition)
{
    const auto& copied = copiedRhythmNotes.get();
    if (!copied || copied->notes.empty())
        return;
    // Pastes into the rhythm editor are not auditioned.
    pasteIntoEditor(*this, *copied, editorRhythmNotes, editorRhythmSelectedIds, editorRhythmSubdivisions.get(), atRole,
                    atStep, keepOriginalPosition, RhythmPart::rows, editorAdmits<RhythmPart>(*this),
                    "リズム和音ノート ");
}

void TimelineModel::pasteEditorPercussionNotes(std::optional<PercussionRole> atRole,
                                               std::optional<std::int64_t> atStep, bool keepOriginalPosition)
{
    const auto& copied = copiedPercussionNotes.get();
    if (!copied || copied->notes.empty())
        return;
    const auto pasted = pasteIntoEditor(*this, *copied, editorPercussionNotes, editorPercussionSelectedIds,
                                        editorPercussionSubdivisions.get(), atRole, atStep, keepOriginalPosition,
                                        PercussionPart::rows, editorAdmits<PercussionPart>(*this),
                                        "パーカッションノート ");
    if (pasted.empty())
        return;
    // Pastes into the percussion editor are auditioned with the editor's instrument at the shared
    // preview player's volume, clamped by clampedVolume.
    const float volume =
        AccompanimentPreviewPlayer::clampedVolume(PercussionPatternPreviewPlayer::shared().previewVolume.get());
    noteaudition::playPercussionPreviewHits(editorPercussionInstrument.get(), stepgrid::distinctRoles(pasted),
                                            noteaudition::percussionAddress(tracks.get()), volume);
}

} // namespace quillaro
