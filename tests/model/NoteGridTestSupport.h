#pragma once

// A fixture for the note edit and paste tests: notes made by step and row,
// and measure parts set up without going through the edits (each with a
// pattern name, so tests see when an edit clears it).

#include "MeasureEditTestSupport.h"

#include <set>
#include <utility>
#include <vector>

namespace quillaro::testing {

class NoteGridTest : public MeasureEditTest {
protected:
    void melody(std::size_t i, std::int64_t steps, std::vector<Guitar2Note> notes = {})
    {
        model->blocks.mutate([&](MeasureList& list) {
            MeasureBlock& b = list.edit(i);
            b.guitar2Subdivisions = steps;
            b.guitar2Notes = std::move(notes);
            b.guitar2PatternName = "メロディ";
        });
    }
    // The step flags are all set, so tests see that a paste leaves them.
    void rhythm(std::size_t i, std::int64_t steps, std::vector<RhythmGuitarNote> notes = {})
    {
        model->blocks.mutate([&](MeasureList& list) {
            MeasureBlock& b = list.edit(i);
            b.rhythmSubdivisions = steps;
            b.rhythmGuitarNotes = std::move(notes);
            b.rhythmGuitarPatternName = "リズム";
            b.rhythmBassSteps = std::vector<bool>(static_cast<std::size_t>(steps), true);
        });
    }
    void percussion(std::size_t i, std::int64_t steps, std::vector<PercussionNote> notes = {})
    {
        model->blocks.mutate([&](MeasureList& list) {
            MeasureBlock& b = list.edit(i);
            b.percussionSubdivisions = steps;
            b.percussionNotes = std::move(notes);
            b.percussionPatternName = "パンデイロ";
        });
    }

    static Guitar2Note note(std::int64_t step, std::uint8_t pitch, std::int64_t length = 1,
                            std::uint8_t velocity = 90)
    {
        return Guitar2Note(Uuid::random(), step, pitch, length, velocity);
    }
    static RhythmGuitarNote stroke(std::int64_t step, RhythmGuitarRole role, std::int64_t length = 1)
    {
        return RhythmGuitarNote(Uuid::random(), role, step, length);
    }
    static PercussionNote hit(std::int64_t step, PercussionRole role, std::int64_t length = 1)
    {
        return PercussionNote(Uuid::random(), role, step, length);
    }

    static std::set<Uuid> idsOf(const auto& notes)
    {
        std::set<Uuid> ids;
        for (const auto& n : notes)
            ids.insert(n.id);
        return ids;
    }
    // (step, length) of each note.
    static std::vector<std::pair<std::int64_t, std::int64_t>> places(const auto& notes)
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (const auto& n : notes)
            out.emplace_back(n.stepIndex, n.durationSteps);
        return out;
    }
    std::int64_t count() const { return static_cast<std::int64_t>(model->blocks.get().size()); }
};

} // namespace quillaro::testing
