/*
 * Tests how edits in the upper studio editors and the bound fretboard reach the measure being
 * edited while realtime measure sync is on. A change schedules a single deferred pass on the main
 * queue, and that pass writes the editors into the measure. The tests cover when no pass is
 * scheduled, how the pass coalesces many changes and how the write-back shows up in undo history.
 * They also cover how the edited index and its pre-sync snapshot move when measures are inserted
 * or removed. The fixture binds a fretboard to the model for history and counts every publication
 * of the block list, so `blockWrites` equals the number of write-backs.
 */
#include "TimelineTestSupport.h"

#include "model/FretboardModel.h"

namespace quillaro::testing {
namespace {

// Extends the shared timeline fixture with a bound fretboard and a counter of block-list
// publications.
class TimelineUpperStudioTest : public TimelineModelTest {
protected:
    void SetUp() override
    {
        TimelineModelTest::SetUp();
        // Binding makes fretboard changes count as studio edits, so fret changes can schedule a
        // sync pass like editor fields do.
        model->bindFretboardForHistory(fretboard);
        writes = model->blocks.subscribe([this](const MeasureList&) { ++blockWrites; });
    }
    void TearDown() override
    {
        // The subscription is dropped before the base teardown, so the counting lambda that
        // captures this stops running first.
        writes.reset();
        TimelineModelTest::TearDown();
    }
    // Sets the sync flags directly instead of calling enable, so no snapshot is taken and no
    // immediate write-back happens; the counter stays at zero until a queued pass runs.
    void startSync(std::int64_t measure)
    {
        model->editingMeasureIndex.set(measure);
        model->isRealtimeMeasureSyncEnabled.set(true);
    }

    FretboardModel fretboard;
    Subscription writes;
    int blockWrites = 0;
};

// With sync off, an editor change is never queued as a pass, yet it still waits as a history
// commit.
TEST_F(TimelineUpperStudioTest, EditorChangesWithSyncOffQueueNoPass)
{
    model->editingMeasureIndex.set(1);
    model->editorRhythmSubdivisions.set(16);
    EXPECT_FALSE(model->pendingRealtimeSyncScheduled);
    drainMainQueue();
    EXPECT_EQ(blockWrites, 0);
    EXPECT_TRUE(model->hasPendingHistoryCommit()) << "the edit still reaches the undo history";
}

// Eleven editor changes before the queue drains produce one pass; the last subdivision set is 4 +
// 9 = 13, which is what lands in measure 1.
TEST_F(TimelineUpperStudioTest, ManyChangesInOneStepGiveOneWriteBack)
{
    startSync(1);
    for (int i = 0; i < 10; ++i)
        model->editorRhythmSubdivisions.set(4 + i);
    model->editorMelodyPatternName.set("Solo*");
    EXPECT_TRUE(model->pendingRealtimeSyncScheduled);
    drainMainQueue();
    EXPECT_EQ(blockWrites, 1);
    const MeasureBlock& measure = model->blocks.get()[1];
    EXPECT_EQ(measure.rhythmSubdivisions, 13);
    // The trailing asterisk of the editor name "Solo*" is not kept in the stored pattern name.
    EXPECT_EQ(measure.guitar2PatternName, std::optional<std::string>("Solo"));
    // Draining again checks that the write-back itself does not schedule another pass.
    drainMainQueue();
    EXPECT_EQ(blockWrites, 1) << "the write-back queues no second pass";
    settleHistory();
    EXPECT_EQ(model->undoCount.get(), 1) << "the write-back is recorded as one undo entry";
}

// Turning the percussion audition off is written as a percussion mute, and the frets are written
// with their derived notes and chord name.
TEST_F(TimelineUpperStudioTest, AuditionSwitchAndFretsReachTheEditedMeasure)
{
    startSync(2);
    model->setUpperPartSyncAuditionEnabled(TimelineModel::UpperStudioPart::percussion, false);
    fretboard.frets.set({0, 2, 2, 1, 0, 0});
    drainMainQueue();
    const MeasureBlock& measure = model->blocks.get()[2];
    EXPECT_TRUE(measure.isPercussionMuted);
    EXPECT_EQ(measure.guitarFrets, (std::vector<int>{0, 2, 2, 1, 0, 0}));
    // Each expected note is the open-string pitch plus its fret, taking open strings 40, 45, 50,
    // 55, 59, 64; for example 45 + 2 = 47 on the second string.
    EXPECT_EQ(measure.guitarNotes, (std::vector<std::uint8_t>{40, 47, 52, 56, 59, 64}));
    EXPECT_EQ(measure.chordName, fretboard.chordName());
}

// Recent chords and selection ids are not fields that schedule a pass, so a synced measure ignores
// them.
TEST_F(TimelineUpperStudioTest, RecentChordsAndSelectionsDoNotSync)
{
    startSync(0);
    fretboard.recentChords.set({});
    model->editorMelodySelectedIds.set({Uuid::random()});
    EXPECT_FALSE(model->pendingRealtimeSyncScheduled);
}

// Covers three guards: a change made while a write-back is being applied, while a document is
// being applied, and while undo restores editor fields.
TEST_F(TimelineUpperStudioTest, SuppressedWhileApplyingSyncRestoringOrLoading)
{
    startSync(0);
    model->isApplyingRealtimeSync = true;
    model->editorRhythmSubdivisions.set(6);
    model->isApplyingRealtimeSync = false;
    ProjectManager::shared().isApplyingDocument = true;
    model->editorRhythmSubdivisions.set(7);
    ProjectManager::shared().isApplyingDocument = false;
    EXPECT_FALSE(model->pendingRealtimeSyncScheduled);

    model->editorPercussionSubdivisions.set(16);
    settleHistory();
    drainMainQueue();
    model->undo(); // restores editor fields without a pass
    EXPECT_FALSE(model->pendingRealtimeSyncScheduled);
}

// A pass already queued checks the sync flag when it runs; with sync switched off it writes
// nothing and still clears the pending flag.
TEST_F(TimelineUpperStudioTest, PassQueuedBeforeSyncWasSwitchedOffDoesNothing)
{
    startSync(1);
    model->editorRhythmSubdivisions.set(12);
    model->isRealtimeMeasureSyncEnabled.set(false);
    drainMainQueue();
    EXPECT_EQ(blockWrites, 0);
    EXPECT_FALSE(model->pendingRealtimeSyncScheduled);
}

// With four measures, indices -1, 4 and 9 are rejected and nothing is written; index 3 succeeds.
TEST_F(TimelineUpperStudioTest, WriteBackNeedsAValidMeasure)
{
    for (std::int64_t index : {-1, 4, 9}) {
        model->editingMeasureIndex.set(index);
        model->syncUpperStudioToEditingMeasureNow(&fretboard, false);
    }
    EXPECT_EQ(blockWrites, 0);
    model->editingMeasureIndex.set(3);
    // With a null fretboard the bound one is used, so its chord name appears in the one-based
    // status message, which names measure 4 for index 3.
    model->syncUpperStudioToEditingMeasureNow(nullptr, false);
    EXPECT_EQ(blockWrites, 1);
    EXPECT_EQ(model->statusMessage.get(),
              "💾 上部スタジオの編集内容を小節 4（" + fretboard.chordName() + "）へ反映しました");
}

// Turning one part off changes exactly its own flag and leaves the other two on; each part is
// switched back on before the next round.
TEST_F(TimelineUpperStudioTest, AuditionSwitchesMapOneToOne)
{
    using Part = TimelineModel::UpperStudioPart;
    const std::vector<std::pair<Part, Published<bool>*>> parts{
        {Part::melody, &model->syncMelodyAuditionEnabled},
        {Part::rhythm, &model->syncRhythmAuditionEnabled},
        {Part::percussion, &model->syncPercussionAuditionEnabled},
    };
    for (const auto& [part, field] : parts) {
        model->setUpperPartSyncAuditionEnabled(part, false);
        for (const auto& [other, otherField] : parts)
            EXPECT_EQ(otherField->get(), other != part);
        EXPECT_FALSE(model->isUpperPartSyncAuditionEnabled(part));
        model->setUpperPartSyncAuditionEnabled(part, true);
    }
}

// ---- Pre-sync snapshot and re-indexing ----

TEST_F(TimelineModelTest, PreSyncSnapshotShiftAndEquality)
{
    // Shifting to the snapshot's own index returns an equal snapshot, and shifting 2→5→2
    // round-trips.
    TimelineModel::PreSyncMeasureSnapshot snapshot;
    snapshot.measureIndex = 2;
    snapshot.block = model->blocks.get()[2];
    snapshot.editorRhythmNotes = model->editorRhythmNotes.get();
    EXPECT_EQ(snapshot.shifted(2), snapshot);
    const auto moved = snapshot.shifted(5);
    EXPECT_NE(moved, snapshot);
    EXPECT_EQ(moved.shifted(2), snapshot);

    // Note ids take part in equality, so a snapshot whose copied note has a new id compares
    // unequal.
    auto otherIds = snapshot;
    otherIds.editorRhythmNotes[0].id = Uuid::random();
    EXPECT_NE(otherIds, snapshot);
}

// Each adjustment moves both the editing index and the snapshot index. Inserting 2 measures at
// index 1 pushes the edited measure 1 to 3, while an insertion after it or of zero measures leaves
// it. Removing a measure after it changes nothing, and removing one before it moves it down by
// one. Removing the edited measure itself clears the index and the snapshot and switches sync off.
TEST_F(TimelineModelTest, EditedMeasureMovesWithInsertionsAndRemovals)
{
    auto prepare = [&](std::int64_t index) {
        model->editingMeasureIndex.set(index);
        TimelineModel::PreSyncMeasureSnapshot snapshot;
        snapshot.measureIndex = index;
        model->preSyncSnapshot.set(snapshot);
        model->isRealtimeMeasureSyncEnabled.set(true);
    };
    prepare(1);
    model->adjustEditingMeasureIndicesForInsert(1, 2);
    EXPECT_EQ(model->editingMeasureIndex.get(), std::optional<std::int64_t>(3));
    EXPECT_EQ(model->preSyncSnapshot.get()->measureIndex, 3);
    model->adjustEditingMeasureIndicesForInsert(4, 1);
    model->adjustEditingMeasureIndicesForInsert(0, 0);
    EXPECT_EQ(model->editingMeasureIndex.get(), std::optional<std::int64_t>(3));

    model->adjustEditingMeasureIndicesForRemoval(5);
    EXPECT_EQ(model->editingMeasureIndex.get(), std::optional<std::int64_t>(3));
    model->adjustEditingMeasureIndicesForRemoval(0);
    EXPECT_EQ(model->editingMeasureIndex.get(), std::optional<std::int64_t>(2));
    EXPECT_EQ(model->preSyncSnapshot.get()->measureIndex, 2);
    model->adjustEditingMeasureIndicesForRemoval(2);
    EXPECT_FALSE(model->editingMeasureIndex.get().has_value());
    EXPECT_FALSE(model->preSyncSnapshot.get().has_value());
    EXPECT_FALSE(model->isRealtimeMeasureSyncEnabled.get());
}

} // namespace
} // namespace quillaro::testing
