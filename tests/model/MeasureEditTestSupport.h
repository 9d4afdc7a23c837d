#pragma once

// Checks shared by the measure, fret and chord edit tests: an edit changes
// only its measure (the others stay the very same stored values), generates
// that measure's events anew, and is one undo step.

#include "TimelineTestSupport.h"

#include "core/FretboardTheory.h"

#include <functional>
#include <set>

namespace quillaro::testing {

class MeasureEditTest : public TimelineModelTest {
protected:
    static std::set<Uuid> eventIds(const MeasureBlock& block)
    {
        std::set<Uuid> ids;
        for (const auto& [track, events] : block.eventsByTrack)
            for (const NoteEvent& e : events)
                ids.insert(e.id);
        return ids;
    }

    const MeasureBlock& measure(std::size_t i) const { return model->blocks.get()[i]; }

    // Runs `edit` on a song whose measure count stays the same and checks that
    // only `index` changed, that its events were generated again (when
    // `regenerates`), and that one undo brings the whole song back.
    void expectSingleMeasureEdit(const std::function<void()>& edit, std::size_t index, bool regenerates = true)
    {
        model->commitPendingSnapshotIfNeeded();
        const MeasureList before = model->blocks.get();
        const std::int64_t undoBefore = model->undoCount.get();
        edit();
        const MeasureList& after = model->blocks.get();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (i == index)
                EXPECT_FALSE(after.sharesElement(i, before, i)) << "measure " << i << " was not edited";
            else
                EXPECT_TRUE(after.sharesElement(i, before, i)) << "measure " << i << " was touched";
        }
        if (regenerates) {
            const auto oldIds = eventIds(before[index]);
            for (const Uuid& id : eventIds(after[index]))
                EXPECT_FALSE(oldIds.contains(id)) << "events of the edited measure were not generated again";
            EXPECT_FALSE(eventIds(after[index]).empty());
        }
        model->commitPendingSnapshotIfNeeded();
        EXPECT_EQ(model->undoCount.get(), undoBefore + 1);
        model->undo();
        EXPECT_TRUE(model->blocks.get() == before);
    }
};

} // namespace quillaro::testing
