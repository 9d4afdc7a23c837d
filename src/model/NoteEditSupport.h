#pragma once

// What the note edits and the note paste share: the three step-grid parts of
// a measure seen through one interface, and the write of an edited measure.

#include "core/MeasureBlock.h"
#include "core/StepGridEdits.h"
#include "model/TimelineModel.h"

#include <optional>
#include <string>
#include <vector>

namespace quillaro::noteedit {

struct MelodyPart {
    using Note = Guitar2Note;
    static constexpr stepgrid::RowRange rows = stepgrid::kMelodyPitchRange;
    static std::vector<Note>& notes(MeasureBlock& b) { return b.guitar2Notes; }
    static std::int64_t steps(const MeasureBlock& b) { return b.guitar2Subdivisions; }
    static std::optional<std::string>& patternName(MeasureBlock& b) { return b.guitar2PatternName; }
};

struct RhythmPart {
    using Note = RhythmGuitarNote;
    static constexpr stepgrid::RowRange rows = stepgrid::kRhythmRoleRows;
    static std::vector<Note>& notes(MeasureBlock& b) { return b.rhythmGuitarNotes; }
    static std::int64_t steps(const MeasureBlock& b) { return b.rhythmSubdivisions; }
    static std::optional<std::string>& patternName(MeasureBlock& b) { return b.rhythmGuitarPatternName; }
};

struct PercussionPart {
    using Note = PercussionNote;
    static constexpr stepgrid::RowRange rows = stepgrid::kPercussionRoleRows;
    static std::vector<Note>& notes(MeasureBlock& b) { return b.percussionNotes; }
    static std::int64_t steps(const MeasureBlock& b) { return b.percussionSubdivisions; }
    static std::optional<std::string>& patternName(MeasureBlock& b) { return b.percussionPatternName; }
};

inline bool isSongMeasure(const TimelineModel& model, std::int64_t index)
{
    return index >= 0 && index < static_cast<std::int64_t>(model.blocks.get().size());
}

// Edits a copy of one measure with `change`, which returns whether anything
// is to be written; a written measure has its events generated again and
// goes back into the song in one assignment. Returns whether it was written.
template <class Change>
bool editMeasure(TimelineModel& model, std::int64_t index, Change change)
{
    if (!isSongMeasure(model, index))
        return false;
    const auto i = static_cast<std::size_t>(index);
    MeasureBlock block = model.blocks.get()[i];
    if (!change(block))
        return false;
    model.generateArrangements(block);
    model.blocks.mutate([&](MeasureList& list) { list.set(i, std::move(block)); });
    return true;
}

} // namespace quillaro::noteedit
