// Note edits of a measure's melody, rhythm-guitar and percussion step grids:
// toggle, length, single and group moves, removals, clearing and grid
// changes, on the shared step-grid rules; the rhythm guitar's step flags;
// the audition of a new percussion hit.

#include "model/TimelineModel.h"

#include "model/MeasureEditSupport.h"
#include "model/NoteAuditions.h"
#include "model/NoteEditSupport.h"

#include <algorithm>
#include <climits>

namespace quillaro {

using namespace noteedit;
using measureedit::measureLabel;

namespace {

template <class Part>
void updateDuration(TimelineModel& model, std::int64_t index, const Uuid& id, std::int64_t requested)
{
    // The lambda's result from updateLength goes back to editMeasure, and the part's own step
    // count bounds the length.
    editMeasure(model, index, [&](MeasureBlock& b) {
        return stepgrid::updateLength(Part::notes(b), id, requested, Part::steps(b));
    });
}

// Moves the selected notes of a part together; the moved notes as they are
// now, in stored order (none when nothing moved). A move clears the part's
// pattern name when `clearsPatternName`.
template <class Part>
std::vector<typename Part::Note> moveSelection(TimelineModel& model, std::int64_t index, const std::set<Uuid>& ids,
                                               std::int64_t deltaSteps, std::int64_t deltaRows,
                                               bool clearsPatternName)
{
    std::vector<typename Part::Note> moved;
    editMeasure(model, index, [&](MeasureBlock& b) {
        auto& notes = Part::notes(b);
        // moveGroup returns the positions of the moved notes. The notes are copied after the move,
        // so callers see their new steps and rows. Returning false when nothing moved leaves the
        // measure and its pattern name unwritten.
        const auto positions = stepgrid::moveGroup(notes, ids, deltaSteps, deltaRows,
                                                   stepgrid::clampedSteps(Part::steps(b)), Part::rows);
        for (std::size_t i : positions)
            moved.push_back(notes[i]);
        if (moved.empty())
            return false;
        if (clearsPatternName)
            Part::patternName(b).reset();
        return true;
    });
    return moved;
}

// Removes the selected notes of a part; nothing happens when none of the ids
// is a note's. A removal clears the pattern name when `clearsPatternName`.
template <class Part>
void removeSelection(TimelineModel& model, std::int64_t index, const std::set<Uuid>& ids, bool clearsPatternName)
{
    editMeasure(model, index, [&](MeasureBlock& b) {
        // When no id matched, false is returned, so neither a write nor a name reset happens.
        if (stepgrid::removeIds(Part::notes(b), ids) == 0)
            return false;
        if (clearsPatternName)
            Part::patternName(b).reset();
        return true;
    });
}

// Moves one note of a part to a step of its grid (at least `minimumSteps`
// steps) and lets `setRow` place it on its row.
template <class Part, class SetRow>
void moveOne(TimelineModel& model, std::int64_t index, const Uuid& id, std::int64_t toStep, std::int64_t minimumSteps,
             SetRow setRow)
{
    editMeasure(model, index, [&](MeasureBlock& b) {
        // minimumSteps floors the grid. INT64_MIN means no floor, and percussion passes 2.
        const std::int64_t steps = std::max(minimumSteps, Part::steps(b));
        auto* note = stepgrid::moveToStep(Part::notes(b), id, toStep, steps);
        // An unknown id yields null, so the row setter is skipped and false is returned.
        if (note)
            setRow(*note);
        return note != nullptr;
    });
}

std::vector<bool> resizedFlags(std::vector<bool> flags, std::size_t size)
{
    // Existing flags up to `size` are kept, new slots are false, and flags beyond `size` are
    // dropped.
    flags.resize(size, false);
    return flags;
}

} // namespace

// ---- Melody ----

void TimelineModel::toggleGuitar2Note(std::int64_t measureIndex, std::int64_t stepIndex, std::uint8_t note)
{
    const bool written = editMeasure(*this, measureIndex, [&](MeasureBlock& b) {
        stepgrid::toggle(b.guitar2Notes, note, stepIndex, [&] {
            return Guitar2Note(Uuid::random(), stepIndex, note, 1, Guitar2Note::kDefaultVelocity);
        });
        // After each toggle the display pitch re-centres on the midpoint of all the measure's
        // melody notes. When the list becomes empty, the display pitch keeps its value.
        std::vector<std::uint8_t> pitches;
        for (const Guitar2Note& n : b.guitar2Notes)
            pitches.push_back(n.note);
        if (auto middle = stepgrid::midpointPitch(pitches))
            b.guitar2DisplayPitch = middle;
        return true;
    });
    // The scroll trigger fires only when editMeasure reports a write.
    if (written)
        guitar2ScrollTrigger.set(Uuid::random());
}

void TimelineModel::updateGuitar2NoteDuration(std::int64_t measureIndex, const Uuid& noteId,
                                              std::int64_t newDurationSteps)
{
    updateDuration<MelodyPart>(*this, measureIndex, noteId, newDurationSteps);
}

void TimelineModel::moveGuitar2Note(std::int64_t measureIndex, const Uuid& noteId, std::int64_t toStep,
                                    std::uint8_t toPitch)
{
    // A move in time alone keeps the pitch, even one outside the melody range.
    moveOne<MelodyPart>(*this, measureIndex, noteId, toStep, INT64_MIN, [toPitch](Guitar2Note& n) {
        if (toPitch != n.note)
            stepgrid::setRow(n, std::clamp<std::int64_t>(toPitch, stepgrid::kMelodyPitchRange.lowest,
                                                         stepgrid::kMelodyPitchRange.highest));
    });
}

std::vector<std::uint8_t> TimelineModel::moveGuitar2Notes(std::int64_t measureIndex, const std::set<Uuid>& noteIds,
                                                          std::int64_t deltaSteps, std::int64_t deltaPitch)
{
    std::vector<std::uint8_t> pitches;
    // Melody group moves keep the pattern name, while rhythm and percussion group moves clear it.
    for (const Guitar2Note& n : moveSelection<MelodyPart>(*this, measureIndex, noteIds, deltaSteps, deltaPitch, false))
        pitches.push_back(n.note);
    // Sorting and then unique gives each moved pitch once, in ascending order.
    std::sort(pitches.begin(), pitches.end());
    pitches.erase(std::unique(pitches.begin(), pitches.end()), pitches.end());
    return pitches;
}

void TimelineModel::removeGuitar2Notes(std::int64_t measureIndex, const std::set<Uuid>& noteIds)
{
    removeSelection<MelodyPart>(*this, measureIndex, noteIds, false);
}

void TimelineModel::removeGuitar2NoteById(std::int64_t measureIndex, const Uuid& noteId)
{
    // Removals by id pass false for every part, so they never clear a pattern name. Group removals
    // of rhythm and percussion clear it.
    removeSelection<MelodyPart>(*this, measureIndex, {noteId}, false);
}

void TimelineModel::clearGuitar2Notes(std::int64_t measureIndex)
{
    const bool written = editMeasure(*this, measureIndex, [](MeasureBlock& b) {
        b.guitar2Notes.clear();
        b.guitar2PatternName.reset();
        // With the melody gone, the display pitch centres on the measure's guitarNotes instead.
        b.guitar2DisplayPitch = stepgrid::midpointPitch(b.guitarNotes);
        return true;
    });
    if (!written)
        return;
    guitar2ScrollTrigger.set(Uuid::random());
    statusMessage.set(measureLabel(measureIndex) + " のギター2ノートをクリアしました");
}

void TimelineModel::setGuitar2Subdivisions(std::int64_t measureIndex, std::int64_t subdivisions)
{
    editMeasure(*this, measureIndex, [&](MeasureBlock& b) {
        // Notes beyond the new grid are handled by dropBeyondGrid.
        b.guitar2Subdivisions = stepgrid::clampedSteps(subdivisions);
        stepgrid::dropBeyondGrid(b.guitar2Notes, b.guitar2Subdivisions, false);
        return true;
    });
}

// ---- Rhythm guitar ----

void TimelineModel::toggleRhythmGuitarNote(std::int64_t measureIndex, RhythmGuitarRole role, std::int64_t stepIndex)
{
    editMeasure(*this, measureIndex, [&](MeasureBlock& b) {
        stepgrid::toggle(b.rhythmGuitarNotes, static_cast<std::int64_t>(role), stepIndex,
                         [&] { return RhythmGuitarNote(Uuid::random(), role, stepIndex, 1); });
        return true;
    });
}

void TimelineModel::updateRhythmGuitarNoteDuration(std::int64_t measureIndex, const Uuid& noteId,
                                                   std::int64_t newDurationSteps)
{
    updateDuration<RhythmPart>(*this, measureIndex, noteId, newDurationSteps);
}

void TimelineModel::moveRhythmGuitarNote(std::int64_t measureIndex, const Uuid& noteId, std::int64_t toStep,
                                         RhythmGuitarRole toRole)
{
    moveOne<RhythmPart>(*this, measureIndex, noteId, toStep, INT64_MIN,
                        [toRole](RhythmGuitarNote& n) { n.role = toRole; });
}

std::vector<RhythmGuitarRole> TimelineModel::moveRhythmGuitarNotes(std::int64_t measureIndex,
                                                                   const std::set<Uuid>& noteIds,
                                                                   std::int64_t deltaSteps, std::int64_t deltaRoleIndex)
{
    return stepgrid::distinctRoles(
        moveSelection<RhythmPart>(*this, measureIndex, noteIds, deltaSteps, deltaRoleIndex, true));
}

void TimelineModel::removeRhythmGuitarNotes(std::int64_t measureIndex, const std::set<Uuid>& noteIds)
{
    removeSelection<RhythmPart>(*this, measureIndex, noteIds, true);
}

void TimelineModel::removeRhythmGuitarNoteById(std::int64_t measureIndex, const Uuid& noteId)
{
    removeSelection<RhythmPart>(*this, measureIndex, {noteId}, false);
}

void TimelineModel::setRhythmSubdivisions(std::int64_t measureIndex, std::int64_t subdivisions)
{
    editMeasure(*this, measureIndex, [&](MeasureBlock& b) {
        b.rhythmSubdivisions = stepgrid::clampedSteps(subdivisions);
        const auto size = static_cast<std::size_t>(b.rhythmSubdivisions);
        // Both flag lists are resized to exactly the new step count, truncating or padding with
        // false.
        b.rhythmBassSteps = resizedFlags(std::move(b.rhythmBassSteps), size);
        b.rhythmChordSteps = resizedFlags(std::move(b.rhythmChordSteps), size);
        return true;
    });
}

void TimelineModel::ensureRhythmStepCapacity(std::int64_t measureIndex)
{
    // Measures that fail isSongMeasure are left alone.
    if (!isSongMeasure(*this, measureIndex))
        return;
    const auto i = static_cast<std::size_t>(measureIndex);
    const MeasureBlock& current = blocks.get()[i];
    // A stored count from outside is never trusted for an allocation.
    const auto size = static_cast<std::size_t>(std::clamp<std::int64_t>(current.rhythmSubdivisions, 0,
                                                                         stepgrid::kMaxSteps));
    // A write happens only when a list is shorter than the grid, and lists are never shrunk.
    // Example: with 16 steps, 8 bass flags grow to 16, while 20 chord flags stay at 20.
    if (current.rhythmBassSteps.size() >= size && current.rhythmChordSteps.size() >= size)
        return;
    writeMeasure(i, [&](MeasureBlock& b) {
        b.rhythmBassSteps = resizedFlags(std::move(b.rhythmBassSteps), std::max(size, b.rhythmBassSteps.size()));
        b.rhythmChordSteps = resizedFlags(std::move(b.rhythmChordSteps), std::max(size, b.rhythmChordSteps.size()));
    });
}

namespace {

void toggleStepFlag(TimelineModel& model, std::int64_t measureIndex, std::int64_t stepIndex,
                    std::vector<bool> MeasureBlock::*flags)
{
    // Capacity is ensured first, so a step inside the grid can be toggled even if the stored flags
    // were short. An index outside the list writes nothing.
    model.ensureRhythmStepCapacity(measureIndex);
    editMeasure(model, measureIndex, [&](MeasureBlock& b) {
        // The member pointer chooses whether the bass or the chord flags are toggled.
        std::vector<bool>& list = b.*flags;
        if (stepIndex < 0 || stepIndex >= static_cast<std::int64_t>(list.size()))
            return false;
        list[static_cast<std::size_t>(stepIndex)] = !list[static_cast<std::size_t>(stepIndex)];
        return true;
    });
}

} // namespace

void TimelineModel::toggleRhythmBassStep(std::int64_t measureIndex, std::int64_t stepIndex)
{
    toggleStepFlag(*this, measureIndex, stepIndex, &MeasureBlock::rhythmBassSteps);
}

void TimelineModel::toggleRhythmChordStep(std::int64_t measureIndex, std::int64_t stepIndex)
{
    toggleStepFlag(*this, measureIndex, stepIndex, &MeasureBlock::rhythmChordSteps);
}

// ---- Percussion ----

void TimelineModel::togglePercussionNote(std::int64_t measureIndex, PercussionRole role, std::int64_t stepIndex)
{
    std::optional<Uuid> removed;
    const bool written = editMeasure(*this, measureIndex, [&](MeasureBlock& b) {
        // toggle returns the removed note's id when it removed one. Only an added hit is
        // auditioned.
        removed = stepgrid::toggle(b.percussionNotes, static_cast<std::int64_t>(role), stepIndex,
                                   [&] { return PercussionNote(Uuid::random(), role, stepIndex, 1); });
        return true;
    });
    // The audition ignores the track's and the measure's mutes.
    if (written && !removed)
        noteaudition::playPercussionTrackHits(percussionInstrument(measureIndex), {role},
                                              noteaudition::percussionAddress(tracks.get()));
}

void TimelineModel::updatePercussionNoteDuration(std::int64_t measureIndex, const Uuid& noteId,
                                                 std::int64_t newDurationSteps)
{
    updateDuration<PercussionPart>(*this, measureIndex, noteId, newDurationSteps);
}

void TimelineModel::movePercussionNote(std::int64_t measureIndex, const Uuid& noteId, std::int64_t toStep,
                                       PercussionRole toRole)
{
    // The percussion grid is at least 2 steps for a single move.
    moveOne<PercussionPart>(*this, measureIndex, noteId, toStep, 2, [toRole](PercussionNote& n) { n.role = toRole; });
}

std::vector<PercussionRole> TimelineModel::movePercussionNotes(std::int64_t measureIndex,
                                                               const std::set<Uuid>& noteIds, std::int64_t deltaSteps,
                                                               std::int64_t deltaRoleIndex)
{
    return stepgrid::distinctRoles(
        moveSelection<PercussionPart>(*this, measureIndex, noteIds, deltaSteps, deltaRoleIndex, true));
}

void TimelineModel::removePercussionNotes(std::int64_t measureIndex, const std::set<Uuid>& noteIds)
{
    removeSelection<PercussionPart>(*this, measureIndex, noteIds, true);
}

void TimelineModel::removePercussionNoteById(std::int64_t measureIndex, const Uuid& noteId)
{
    removeSelection<PercussionPart>(*this, measureIndex, {noteId}, false);
}

void TimelineModel::clearPercussionNotes(std::int64_t measureIndex)
{
    const bool written = editMeasure(*this, measureIndex, [](MeasureBlock& b) {
        b.percussionNotes.clear();
        // Clearing percussion sets the rest pattern name, whereas clearing the melody resets its
        // name to none.
        b.percussionPatternName = std::string("休符 (無音)");
        return true;
    });
    if (written)
        statusMessage.set(measureLabel(measureIndex) + " のパーカッションをクリアしました");
}

void TimelineModel::setPercussionSubdivisions(std::int64_t measureIndex, std::int64_t subdivisions)
{
    editMeasure(*this, measureIndex, [&](MeasureBlock& b) {
        b.percussionSubdivisions = stepgrid::clampedSteps(subdivisions);
        // Hits beyond the new grid are handled by dropBeyondGrid.
        stepgrid::dropBeyondGrid(b.percussionNotes, b.percussionSubdivisions, true);
        return true;
    });
}

} // namespace quillaro
