#pragma once

// Copy order and paste arithmetic of the note clipboards. A pasted note keeps
// its distance in beats from the anchor (the first copied note); its step and
// length are rescaled to the grid it lands on. Every measure counts as four
// beats here.
//
// All positions are doubles and are bounded before they become integers, so
// no clipboard content (steps or lengths from a file) overflows.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/CopiedNotes.h"
#include "core/StepGridEdits.h"

namespace quillaro::notepaste {

// Ascending step; on one step the melody puts the higher pitch first, the
// other parts the lower row first. Stable for equal notes.
void sortIntoCopyOrder(std::vector<Guitar2Note>& notes);
void sortIntoCopyOrder(std::vector<RhythmGuitarNote>& notes);
void sortIntoCopyOrder(std::vector<PercussionNote>& notes);

// The clipboard of the given notes (already in copy order, not empty).
CopiedGuitar2Notes makeCopied(std::int64_t sourceMeasureNumber, std::int64_t subdivisions,
                              std::vector<Guitar2Note> notes);
CopiedRhythmGuitarNotes makeCopied(std::int64_t sourceMeasureNumber, std::int64_t subdivisions,
                                   std::vector<RhythmGuitarNote> notes);
CopiedPercussionNotes makeCopied(std::int64_t sourceMeasureNumber, std::int64_t subdivisions,
                                 std::vector<PercussionNote> notes);

// Where the anchor lands, as a fraction of a measure: its own place with
// `keepOriginalPosition` or without a step, else the step (kept on the
// target grid of `targetSteps`, already 2…32) over the grid.
double pasteBase(bool keepOriginalPosition, std::optional<std::int64_t> atStep, std::int64_t targetSteps,
                 std::int64_t sourceSubdivisions, std::int64_t anchorStep);

// The row offset that brings the anchor row to `targetRow`, limited so that
// rows `lowestRow`…`highestRow` of the copied notes stay within 0…rowCount-1;
// 0 without a target.
std::int64_t rowOffset(std::optional<std::int64_t> targetRow, std::int64_t anchorRow, std::int64_t lowestRow,
                       std::int64_t highestRow, std::int64_t rowCount);

// A pitch offset moved pitch, kept within the melody range.
std::uint8_t pastedPitch(std::uint8_t pitch, std::int64_t pitchOffset);

// Where one copied note lands.
struct Placement {
    std::int64_t measureOffset = 0; // measures after the target measure
    std::int64_t step = 0;
    std::int64_t length = 1;
};

// The positions a paste works from.
struct PasteFrame {
    double base = 0;                     // fraction of a measure where the anchor lands
    std::int64_t sourceSubdivisions = 2; // raised to at least 2
    std::int64_t anchorStep = 0;
};

// A note pasted into the timeline: it runs on into the following measures
// (`measuresFromTarget` of them exist, the target included) and is dropped
// past the last; a step that rounds up to the grid's size stays on its last
// step. `stepsOf(m)` gives the grid (already 2…32) of the m-th measure after
// the target.
std::optional<Placement> placeOnTimeline(const PasteFrame& frame, std::int64_t step, std::int64_t durationSteps,
                                         std::int64_t measuresFromTarget,
                                         const std::function<std::int64_t(std::int64_t)>& stepsOf);

// A note pasted into an editor's grid of `steps` (already 2…32): dropped when
// it falls before the grid or rounds to a step at or past its end.
std::optional<Placement> placeInEditor(const PasteFrame& frame, std::int64_t step, std::int64_t durationSteps,
                                       std::int64_t steps);

// Appends a pasted note after removing the notes on its step and row.
template <class Note>
void putReplacing(std::vector<Note>& list, Note note)
{
    std::erase_if(list, [&](const Note& n) {
        return n.stepIndex == note.stepIndex && stepgrid::rowOf(n) == stepgrid::rowOf(note);
    });
    list.push_back(std::move(note));
}

// Pastes a clipboard's notes into an editor's list: each placed note replaces
// the notes of the same step and row and is appended. `build(source,
// placement)` makes the pasted note (with a fresh id). Returns how many notes
// were placed.
template <class Note, class Build>
std::size_t pasteIntoList(std::vector<Note>& target, const std::vector<Note>& copied, const PasteFrame& frame,
                          std::int64_t steps, Build build)
{
    std::size_t count = 0;
    for (const Note& source : copied) {
        const auto placement = placeInEditor(frame, source.stepIndex, source.durationSteps, steps);
        if (!placement)
            continue;
        putReplacing(target, build(source, *placement));
        ++count;
    }
    return count;
}

} // namespace quillaro::notepaste
