/*
 * Orders copied notes, builds clipboards anchored on their first note, and maps a copied note's
 * source step onto the grid it is pasted into. Callers sort with sortIntoCopyOrder first, because
 * makeCopied takes the front note as the anchor. At paste time pasteBase gives the anchor's
 * landing point for a PasteFrame. placeOnTimeline or placeInEditor then measure each note's beats
 * from the anchor through beatOf, round and bound the step, and rescale the length. rowOffset and
 * pastedPitch shift rows and pitches only within their ranges.
 */
#include "core/NotePaste.h"

#include <cmath>

namespace quillaro::notepaste {

namespace {

template <class Note, class Before>
void sortByStepThen(std::vector<Note>& notes, Before before)
{
    // The sort is stable, so notes that tie on both the step and the part's own order keep their
    // incoming order.
    std::stable_sort(notes.begin(), notes.end(), [&](const Note& a, const Note& b) {
        if (a.stepIndex != b.stepIndex)
            return a.stepIndex < b.stepIndex;
        return before(a, b);
    });
}

// A double kept within lo…hi before it becomes an integer.
std::int64_t toBoundedInt(double value, std::int64_t lo, std::int64_t hi)
{
    // Clamping in double before the cast keeps the conversion defined for values far outside the
    // int64 range, such as huge steps or lengths read from a file.
    return static_cast<std::int64_t>(std::clamp(value, static_cast<double>(lo), static_cast<double>(hi)));
}

// The note's beat relative to the target measure's start, 4·b + (4·f − 4·a).
double beatOf(const PasteFrame& frame, std::int64_t step)
{
    const double k = static_cast<double>(frame.sourceSubdivisions);
    const double f = static_cast<double>(step) / k;
    const double a = static_cast<double>(frame.anchorStep) / k;
    // Example: sourceSubdivisions 8, anchorStep 2, step 6 and base 0.5 give 4·0.5 + (4·0.75 −
    // 4·0.25) = 4 beats, the first beat of the measure after the target.
    return 4.0 * frame.base + (4.0 * f - 4.0 * a);
}

// A length rescaled from the source grid to a grid of `steps`, cut where the
// grid ends after `step`, at least 1.
std::int64_t rescaledLength(const PasteFrame& frame, std::int64_t durationSteps, std::int64_t steps,
                            std::int64_t step)
{
    // A duration below 1 counts as 1. Example: 3 steps on a source grid of 4, pasted into a grid
    // of 8, give round(3/4·8) = 6.
    const double scaled = std::round(static_cast<double>(std::max<std::int64_t>(1, durationSteps))
                                     / static_cast<double>(frame.sourceSubdivisions) * static_cast<double>(steps));
    // The cap is the steps left after `step`, but never below 1; in the example above, at step 5
    // the 6 is cut to 8 − 5 = 3.
    return toBoundedInt(scaled, 1, std::max<std::int64_t>(1, steps - step));
}

} // namespace

void sortIntoCopyOrder(std::vector<Guitar2Note>& notes)
{
    sortByStepThen(notes, [](const Guitar2Note& a, const Guitar2Note& b) { return a.note > b.note; });
}

void sortIntoCopyOrder(std::vector<RhythmGuitarNote>& notes)
{
    sortByStepThen(notes, [](const RhythmGuitarNote& a, const RhythmGuitarNote& b) {
        return stepgrid::rowOf(a) < stepgrid::rowOf(b);
    });
}

void sortIntoCopyOrder(std::vector<PercussionNote>& notes)
{
    sortByStepThen(notes, [](const PercussionNote& a, const PercussionNote& b) {
        return stepgrid::rowOf(a) < stepgrid::rowOf(b);
    });
}

CopiedGuitar2Notes makeCopied(std::int64_t sourceMeasureNumber, std::int64_t subdivisions,
                              std::vector<Guitar2Note> notes)
{
    // front() needs a non-empty list; the anchor's step, together with its pitch or role, becomes
    // the clipboard's reference point.
    const Guitar2Note anchor = notes.front();
    return CopiedGuitar2Notes(sourceMeasureNumber, subdivisions, std::move(notes), anchor.stepIndex, anchor.note);
}

CopiedRhythmGuitarNotes makeCopied(std::int64_t sourceMeasureNumber, std::int64_t subdivisions,
                                   std::vector<RhythmGuitarNote> notes)
{
    const RhythmGuitarNote anchor = notes.front();
    return CopiedRhythmGuitarNotes(sourceMeasureNumber, subdivisions, std::move(notes), anchor.stepIndex,
                                   anchor.role);
}

CopiedPercussionNotes makeCopied(std::int64_t sourceMeasureNumber, std::int64_t subdivisions,
                                 std::vector<PercussionNote> notes)
{
    const PercussionNote anchor = notes.front();
    return CopiedPercussionNotes(sourceMeasureNumber, subdivisions, std::move(notes), anchor.stepIndex,
                                 anchor.role);
}

double pasteBase(bool keepOriginalPosition, std::optional<std::int64_t> atStep, std::int64_t targetSteps,
                 std::int64_t sourceSubdivisions, std::int64_t anchorStep)
{
    // Keeping the original position puts the anchor at its own fraction of the source measure,
    // with the divisor at least 2; anchorStep 3 of 8 subdivisions gives 0.375.
    if (keepOriginalPosition || !atStep)
        return static_cast<double>(anchorStep) / static_cast<double>(std::max<std::int64_t>(2, sourceSubdivisions));
    // A step off the grid is pulled onto it: step 20 on a grid of 16 becomes 15, a base of 15/16.
    const std::int64_t step = std::clamp<std::int64_t>(*atStep, 0, targetSteps - 1);
    return static_cast<double>(step) / static_cast<double>(targetSteps);
}

std::int64_t rowOffset(std::optional<std::int64_t> targetRow, std::int64_t anchorRow, std::int64_t lowestRow,
                       std::int64_t highestRow, std::int64_t rowCount)
{
    // Without a target row the notes stay on their own rows.
    if (!targetRow)
        return 0;
    const std::int64_t wanted = *targetRow - anchorRow;
    // The min keeps the highest copied row at rowCount−1 at most; the max keeps the lowest at 0 or
    // above and wins when the rows span more than the grid. Example: anchor 2, target 9, rows 1…4
    // of 8: wanted 7, capped at 8−1−4 = 3.
    return std::max(std::min(wanted, rowCount - 1 - highestRow), -lowestRow);
}

std::uint8_t pastedPitch(std::uint8_t pitch, std::int64_t pitchOffset)
{
    // Bounding the offset first keeps the sum small; the result is then held to the melody range
    // before it narrows to a byte.
    const std::int64_t moved = std::clamp<std::int64_t>(pitchOffset, -255, 255) + pitch;
    return static_cast<std::uint8_t>(
        std::clamp(moved, stepgrid::kMelodyPitchRange.lowest, stepgrid::kMelodyPitchRange.highest));
}

std::optional<Placement> placeOnTimeline(const PasteFrame& frame, std::int64_t step, std::int64_t durationSteps,
                                         std::int64_t measuresFromTarget,
                                         const std::function<std::int64_t(std::int64_t)>& stepsOf)
{
    // A note that falls before the target measure's start is drawn to beat 0 rather than dropped.
    const double beat = std::max(0.0, beatOf(frame, step));
    const double measure = std::floor(beat / 4.0);
    // A measure at or past measuresFromTarget lies after the last existing measure, so the note is
    // dropped.
    if (!(measure < static_cast<double>(measuresFromTarget)))
        return std::nullopt;
    Placement placement;
    placement.measureOffset = static_cast<std::int64_t>(measure);
    const std::int64_t steps = stepsOf(placement.measureOffset);
    // The position is taken within its own measure and scaled to that measure's grid, which may
    // differ from the target's. Example: beat 5.5 gives measure 1, and (5.5−4)/4·16 = 6 on a grid
    // of 16.
    const double position = (beat - 4.0 * measure) / 4.0 * static_cast<double>(steps);
    // A position that rounds up to `steps` stays on the last step, steps−1.
    placement.step = toBoundedInt(std::round(position), 0, steps - 1);
    placement.length = rescaledLength(frame, durationSteps, steps, placement.step);
    return placement;
}

std::optional<Placement> placeInEditor(const PasteFrame& frame, std::int64_t step, std::int64_t durationSteps,
                                       std::int64_t steps)
{
    // The editor holds a single measure, so only beats in 0…4 can fit.
    const double position = std::round(beatOf(frame, step) / 4.0 * static_cast<double>(steps));
    // Unlike the timeline, a position that rounds to `steps` is dropped: with 16 steps, beat 3.9
    // rounds to 16 and is left out.
    if (!(position >= 0.0 && position < static_cast<double>(steps)))
        return std::nullopt;
    Placement placement;
    placement.step = static_cast<std::int64_t>(position);
    placement.length = rescaledLength(frame, durationSteps, steps, placement.step);
    return placement;
}

} // namespace quillaro::notepaste
