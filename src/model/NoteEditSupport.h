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
    static constexpr const char* name = "主旋律";
    static std::vector<Note>& notes(MeasureBlock& b) { return b.guitar2Notes; }
    static std::size_t count(const MeasureBlock& b) { return b.guitar2Notes.size(); }
    static std::int64_t steps(const MeasureBlock& b) { return b.guitar2Subdivisions; }
    static std::optional<std::string>& patternName(MeasureBlock& b) { return b.guitar2PatternName; }
};

struct RhythmPart {
    using Note = RhythmGuitarNote;
    static constexpr stepgrid::RowRange rows = stepgrid::kRhythmRoleRows;
    static constexpr const char* name = "リズム和音";
    static std::vector<Note>& notes(MeasureBlock& b) { return b.rhythmGuitarNotes; }
    static std::size_t count(const MeasureBlock& b) { return b.rhythmGuitarNotes.size(); }
    static std::int64_t steps(const MeasureBlock& b) { return b.rhythmSubdivisions; }
    static std::optional<std::string>& patternName(MeasureBlock& b) { return b.rhythmGuitarPatternName; }
};

struct PercussionPart {
    using Note = PercussionNote;
    static constexpr stepgrid::RowRange rows = stepgrid::kPercussionRoleRows;
    static constexpr const char* name = "パーカッション";
    static std::vector<Note>& notes(MeasureBlock& b) { return b.percussionNotes; }
    static std::size_t count(const MeasureBlock& b) { return b.percussionNotes.size(); }
    static std::int64_t steps(const MeasureBlock& b) { return b.percussionSubdivisions; }
    static std::optional<std::string>& patternName(MeasureBlock& b) { return b.percussionPatternName; }
};

inline bool isSongMeasure(const TimelineModel& model, std::int64_t index)
{
    return index >= 0 && index < static_cast<std::int64_t>(model.blocks.get().size());
}

// Whether an edit that takes a list of notes from `before` to `after` notes
// may be made: not when it would leave more than stepgrid::kMaxNotes (and more
// than before), which the status line then tells, naming the list by `owner`
// ("小節 4 のリズム和音"). A file never holds more, so what is saved reads back.
inline bool withinNoteLimit(TimelineModel& model, const std::string& owner, std::size_t before, std::size_t after)
{
    if (after <= stepgrid::kMaxNotes || after <= before)
        return true;
    model.statusMessage.set("音符の追加に失敗しました: " + owner + "の音符は " + std::to_string(stepgrid::kMaxNotes)
                            + " 個までです（現在 " + std::to_string(before) + " 個）");
    return false;
}

// withinNoteLimit for the notes of a part's upper-studio editor.
template <class Part>
auto editorAdmits(TimelineModel& model)
{
    return [&model](std::size_t before, std::size_t after) {
        return withinNoteLimit(model, std::string(Part::name) + "の試聴エディター", before, after);
    };
}

template <class Part>
bool partWithinNoteLimit(TimelineModel& model, std::size_t index, const MeasureBlock& before,
                         const MeasureBlock& after)
{
    return withinNoteLimit(model, "小節 " + std::to_string(index + 1) + " の" + Part::name, Part::count(before),
                           Part::count(after));
}

// withinNoteLimit for the three parts of the measure at `index`.
inline bool measureWithinNoteLimit(TimelineModel& model, std::size_t index, const MeasureBlock& before,
                                   const MeasureBlock& after)
{
    return partWithinNoteLimit<MelodyPart>(model, index, before, after)
        && partWithinNoteLimit<RhythmPart>(model, index, before, after)
        && partWithinNoteLimit<PercussionPart>(model, index, before, after);
}

// Edits a copy of one measure with `change`, which returns whether anything
// is to be written (an edit that would pass the note limit is not); a written
// measure has its events generated again and goes back into the song in one
// assignment. Returns whether it was written.
template <class Change>
bool editMeasure(TimelineModel& model, std::int64_t index, Change change)
{
    if (!isSongMeasure(model, index))
        return false;
    const auto i = static_cast<std::size_t>(index);
    MeasureBlock block = model.blocks.get()[i];
    if (!change(block) || !measureWithinNoteLimit(model, i, model.blocks.get()[i], block))
        return false;
    model.generateArrangements(block);
    model.blocks.mutate([&](MeasureList& list) { list.set(i, std::move(block)); });
    return true;
}

} // namespace quillaro::noteedit
