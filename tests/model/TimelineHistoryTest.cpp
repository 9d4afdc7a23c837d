/*
 * Tests the timeline model's undo history. Edits to watched properties are committed as snapshots
 * after a debounce, so `settleHistory` waits for a commit and `commitPendingSnapshotIfNeeded`
 * forces one at once. Undo and redo first commit any pending edit, keep at most 100 entries, and
 * on restore write back only the properties that differ. Restoring has side effects the tests
 * follow: unsaved-changes marking, settings writes, selection pruning, regeneration, stopping
 * playback, keeping measure-edit mode on its measure, and loading or unloading track instruments.
 * A bound fretboard joins the same history until it is destroyed.
 */
#include "TimelineTestSupport.h"

#include "ProjectTestSupport.h"
#include "model/FretboardModel.h"
#include "model/ProjectManager.h"

namespace quillaro::testing {
namespace {

class TimelineHistoryTest : public TimelineModelTest {
protected:
    void editChord(std::size_t index, const std::string& name)
    {
        // The edit goes through `blocks.mutate` so the history watch sees it; the fixture's chords
        // begin as C, G, Am and F in measures 0 to 3.
        model->blocks.mutate([&](MeasureList& list) { list.edit(index).chordName = name; });
    }
    std::string chordAt(std::size_t index) const { return model->blocks.get()[index].chordName; }
};

// The sets of 100 and 110 fall inside one debounce window, so they make one entry. After the 200
// ms wait the loop runs until the 130 commit lands, so 140 starts a third entry of its own.
TEST_F(TimelineHistoryTest, BurstsCloserThanTheDebounceMakeOneEntry)
{
    model->bpm.set(100);
    model->bpm.set(110);
    settleHistory();
    EXPECT_EQ(model->undoCount.get(), 1);

    model->bpm.set(130);
    waitMs(200);
    ASSERT_TRUE(runMainQueueUntil([&] { return model->undoCount.get() == 2; }));
    model->bpm.set(140);
    settleHistory();
    EXPECT_EQ(model->undoCount.get(), 3);
    EXPECT_TRUE(model->canUndo.get());
}

// The tempo starts at 120, so 100 then 120 ends equal to the baseline, and the commit finds
// nothing to record.
TEST_F(TimelineHistoryTest, ChangeTakenBackWithinTheWindowLeavesNoEntry)
{
    model->bpm.set(100);
    model->bpm.set(120);
    model->bpm.set(120); // an equal assignment schedules a commit that finds nothing
    settleHistory();
    EXPECT_EQ(model->undoCount.get(), 0);
    EXPECT_FALSE(model->canUndo.get());
}

// Forcing a commit per change gives 101 entries, and the oldest is dropped at 100. Undoing all 100
// stops at 61, the first value set, not the initial 120, and one more undo only reports that
// nothing is left.
TEST_F(TimelineHistoryTest, UndoStackKeepsTheNewestHundred)
{
    for (int i = 1; i <= 101; ++i) {
        model->bpm.set(60 + i);
        model->commitPendingSnapshotIfNeeded();
    }
    EXPECT_EQ(model->undoCount.get(), 100);
    for (int i = 0; i < 100; ++i)
        model->undo();
    EXPECT_DOUBLE_EQ(model->bpm.get(), 61) << "the first change can no longer be undone";
    model->undo();
    EXPECT_EQ(model->statusMessage.get(), "これ以上戻せる履歴がありません");
}

// The pending edit is committed first and then undone, so G comes back with an empty undo stack;
// redo restores Bm and reports one entry.
TEST_F(TimelineHistoryTest, UndoRightAfterAnEditUndoesThatEdit)
{
    editChord(1, "Bm");
    ASSERT_TRUE(model->hasPendingHistoryCommit());
    model->undo();
    EXPECT_EQ(chordAt(1), "G");
    EXPECT_EQ(model->statusMessage.get(), "↶ 元に戻しました（残り履歴: 0件）");
    EXPECT_TRUE(model->canRedo.get());
    model->redo();
    EXPECT_EQ(chordAt(1), "Bm");
    EXPECT_EQ(model->statusMessage.get(), "↷ やり直しました（残り履歴: 1件）");
}

// Redo first commits the pending E edit; as a new change after an undo, that clears the redo
// stack, so the redo finds nothing. The next undo then takes back only the E edit, and measure 0
// stays at C.
TEST_F(TimelineHistoryTest, RedoCommitsAPendingEditFirst)
{
    editChord(0, "D");
    settleHistory();
    model->undo();
    ASSERT_EQ(chordAt(0), "C");

    editChord(2, "E"); // made just before the redo
    ASSERT_TRUE(model->hasPendingHistoryCommit());
    model->redo();
    EXPECT_EQ(chordAt(2), "E") << "the edit is kept";
    EXPECT_EQ(model->statusMessage.get(), "やり直せる履歴がありません");
    EXPECT_FALSE(model->canRedo.get());
    model->undo();
    EXPECT_EQ(chordAt(2), "Am") << "the edit has an undo entry of its own";
    EXPECT_EQ(chordAt(0), "C");
}

// Even with nothing to redo, the pending edit is committed, so exactly one undo entry exists and
// it restores F.
TEST_F(TimelineHistoryTest, RedoWithEmptyStackKeepsAPendingEditUndoable)
{
    editChord(3, "Dm");
    ASSERT_TRUE(model->hasPendingHistoryCommit());
    model->redo();
    EXPECT_EQ(model->statusMessage.get(), "やり直せる履歴がありません");
    EXPECT_EQ(model->undoCount.get(), 1);
    model->undo();
    EXPECT_EQ(chordAt(3), "F");
}

// The looping change after the undo discards the undone 95 entry, leaving the 90 entry and the
// looping entry: two in all.
TEST_F(TimelineHistoryTest, NewChangeAfterUndoEmptiesRedo)
{
    model->bpm.set(90);
    settleHistory();
    model->bpm.set(95);
    settleHistory();
    model->undo();
    EXPECT_TRUE(model->canRedo.get());
    model->isLooping.set(false);
    settleHistory();
    EXPECT_FALSE(model->canRedo.get());
    EXPECT_EQ(model->undoCount.get(), 2);
}

// The status counts the undo stack after each step: five commits minus two undos leaves 3, and the
// redo brings it back to 4.
TEST_F(TimelineHistoryTest, UndoStatusReportsTheUndoStackSize)
{
    for (double bpm : {81.0, 82.0, 83.0, 84.0, 85.0}) {
        model->bpm.set(bpm);
        model->commitPendingSnapshotIfNeeded();
    }
    model->undo();
    model->undo();
    EXPECT_EQ(model->statusMessage.get(), "↶ 元に戻しました（残り履歴: 3件）");
    model->redo();
    EXPECT_EQ(model->statusMessage.get(), "↷ やり直しました（残り履歴: 4件）");
}

// None of these properties is watched by the history, so even after the debounce there is no
// entry.
TEST_F(TimelineHistoryTest, UntrackedPropertiesMakeNoEntry)
{
    model->copiedChord.set(CopiedChord{"C", {-1, 3, 2, 0, 1, 0}, {48}});
    model->editorRhythmSelectedIds.set({model->editorRhythmNotes.get()[0].id});
    model->editorRhythmPatternName.set("X");
    model->statusMessage.set("x");
    model->editingMeasureIndex.set(1);
    settleHistory();
    EXPECT_EQ(model->undoCount.get(), 0);
}

// While a document is being applied, changes schedule no commit. The flag is cleared before
// `resetHistorySnapshot`, which then takes the applied state as the baseline, so those edits never
// become undoable.
TEST_F(TimelineHistoryTest, NothingIsRecordedWhileADocumentIsApplied)
{
    ProjectManager::shared().isApplyingDocument = true;
    model->bpm.set(70);
    editChord(0, "E");
    ProjectManager::shared().isApplyingDocument = false;
    EXPECT_FALSE(model->hasPendingHistoryCommit());
    model->resetHistorySnapshot();
    settleHistory();
    EXPECT_EQ(model->undoCount.get(), 0);
}

// Reset drops both stacks and the pending 75 edit alike; nothing is committed afterwards.
TEST_F(TimelineHistoryTest, ResetHistorySnapshotForgetsEverything)
{
    model->bpm.set(70);
    settleHistory();
    model->undo();
    model->bpm.set(75);
    model->resetHistorySnapshot();
    EXPECT_FALSE(model->hasPendingHistoryCommit());
    EXPECT_FALSE(model->canUndo.get());
    EXPECT_FALSE(model->canRedo.get());
    settleHistory();
    EXPECT_EQ(model->undoCount.get(), 0);
}

// Undo marks the project unsaved and writes the restored default pattern name to settings because
// it differs. The pattern library is restored in the model only.
TEST_F(TimelineHistoryTest, UndoMarksUnsavedChangesAndWritesChangedDefaultNames)
{
    model->defaultRhythmGuitarPatternName.set("Other");
    model->savedRhythmGuitarPatterns.mutate([](auto& list) { list.clear(); });
    settleHistory();
    ProjectManager::shared().hasUnsavedChanges.set(false);
    model->undo();
    EXPECT_TRUE(ProjectManager::shared().hasUnsavedChanges.get());
    EXPECT_EQ(QSettings().value("Quillaro_DefaultRhythmPatternName").toString().toStdString(),
              "基本パターン (8等分)");
    EXPECT_FALSE(QSettings().contains("Quillaro_SavedRhythmGuitarPatterns"))
        << "the restored library is not written back to the user defaults";
    EXPECT_EQ(model->savedRhythmGuitarPatterns.get().size(), 1u);
}

// Only the tempo differs between the snapshots, so the blocks are not reassigned and their
// subscriber never runs.
TEST_F(TimelineHistoryTest, RestoreWritesOnlyPropertiesThatDiffer)
{
    model->bpm.set(88);
    settleHistory();
    int blockWrites = 0;
    auto sub = model->blocks.subscribe([&](const MeasureList&) { ++blockWrites; });
    model->undo();
    EXPECT_DOUBLE_EQ(model->bpm.get(), 120);
    EXPECT_EQ(blockWrites, 0);
}

// The expectation holds because `original[3]` is the note `pop_back` removed. The restored list
// lacks it, so the selection keeps only the ids that still exist.
TEST_F(TimelineHistoryTest, RestoredEditorNotesPruneTheirSelection)
{
    const auto original = model->editorRhythmNotes.get();
    model->editorRhythmNotes.mutate([](auto& notes) { notes.pop_back(); });
    settleHistory();
    model->editorRhythmSelectedIds.set({original[0].id, original[3].id});
    model->editorRhythmNotes.mutate([](auto& notes) { notes.erase(notes.begin()); });
    settleHistory();
    model->undo();
    EXPECT_EQ(model->editorRhythmSelectedIds.get(), std::set<Uuid>{original[0].id});
}

// The restored snapshot has a measure with no events, so the undo regenerates the song. The status
// counts the remaining clearing entry as one.
TEST_F(TimelineHistoryTest, UndoOfMeasureWithoutEventsRegeneratesTheSong)
{
    model->blocks.mutate([](MeasureList& list) { list.edit(0).eventsByTrack.clear(); });
    settleHistory();
    editChord(1, "Em");
    settleHistory();
    model->undo();
    EXPECT_FALSE(model->blocks.get()[0].eventsByTrack.empty());
    EXPECT_EQ(model->statusMessage.get(), "↶ 元に戻しました（残り履歴: 1件）");
}

// The measure is inserted at index 4, after the fixture's four. Undoing that insertion changes the
// measure list and stops playback, whereas undoing the tempo change does not.
TEST_F(TimelineHistoryTest, UndoOfAMeasureInsertionStopsPlayback)
{
    model->insertChordBlock("E", {0, 2, 2, 1, 0, 0}, {40, 47, 52, 56, 59, 64}, 4, false);
    settleHistory();
    model->play();
    model->undo();
    EXPECT_FALSE(model->isPlaying.get());

    model->bpm.set(99);
    settleHistory();
    model->play();
    model->undo();
    EXPECT_TRUE(model->isPlaying.get()) << "a tempo-only undo keeps playing";
}

// ---- Measure-edit mode across undo and redo ----

TEST_F(TimelineHistoryTest, UndoAndRedoKeepMeasureEditModeOnItsMeasure)
{
    // Inserting at index 0 shifts the edited measure from 2 to 3. Undo and redo move both the
    // editing index and the snapshot's index with the measure, found by the same id.
    model->editingMeasureIndex.set(2);
    const Uuid edited = model->blocks.get()[2].id;
    TimelineModel::PreSyncMeasureSnapshot snapshot;
    snapshot.measureIndex = 2;
    snapshot.block = model->blocks.get()[2];
    model->preSyncSnapshot.set(snapshot);

    model->insertChordBlock("E", {0, 2, 2, 1, 0, 0}, {40, 47, 52, 56, 59, 64}, 0, false);
    ASSERT_EQ(model->editingMeasureIndex.get(), std::optional<std::int64_t>(3));
    settleHistory();

    model->undo();
    EXPECT_EQ(model->editingMeasureIndex.get(), std::optional<std::int64_t>(2));
    EXPECT_EQ(model->preSyncSnapshot.get()->measureIndex, 2);
    EXPECT_EQ(model->blocks.get()[2].id, edited);

    model->redo();
    EXPECT_EQ(model->editingMeasureIndex.get(), std::optional<std::int64_t>(3));
    EXPECT_EQ(model->preSyncSnapshot.get()->measureIndex, 3);
    EXPECT_EQ(model->blocks.get()[3].id, edited);
}

// The edited measure is the inserted one, so undo removes it. Edit mode then ends entirely: no
// index, realtime sync off and no snapshot.
TEST_F(TimelineHistoryTest, UndoThatRemovesTheEditedMeasureEndsMeasureEditMode)
{
    model->insertChordBlock("E", {0, 2, 2, 1, 0, 0}, {40, 47, 52, 56, 59, 64}, 4, false);
    settleHistory();
    model->editingMeasureIndex.set(4);
    model->isRealtimeMeasureSyncEnabled.set(true);
    TimelineModel::PreSyncMeasureSnapshot snapshot;
    snapshot.measureIndex = 4;
    model->preSyncSnapshot.set(snapshot);

    model->undo();
    EXPECT_EQ(model->blocks.get().size(), 4u);
    EXPECT_FALSE(model->editingMeasureIndex.get().has_value());
    EXPECT_FALSE(model->isRealtimeMeasureSyncEnabled.get());
    EXPECT_FALSE(model->preSyncSnapshot.get().has_value());
}

TEST_F(TimelineHistoryTest, UndoRestoresAuditionSwitchesOfTheSyncedMeasureWithoutASyncPass)
{
    // A fretboard is bound because realtime measure sync watches it.
    FretboardModel fretboard;
    model->bindFretboardForHistory(fretboard);
    model->editingMeasureIndex.set(1);
    model->isRealtimeMeasureSyncEnabled.set(true);
    model->blocks.mutate([](MeasureList& list) { list.edit(1).isGuitar2Muted = true; });
    model->syncMelodyAuditionEnabled.set(false);
    // Queued work runs before the baseline commit, so the undo is the only change under test.
    drainMainQueue();
    settleHistory();
    const std::size_t undoBefore = static_cast<std::size_t>(model->undoCount.get());
    ASSERT_GE(undoBefore, 1u);

    // Undo puts back the mute flag and the audition switch without scheduling a realtime sync pass
    // that could overwrite them.
    model->undo();
    EXPECT_FALSE(model->blocks.get()[1].isGuitar2Muted);
    EXPECT_TRUE(model->syncMelodyAuditionEnabled.get());
    EXPECT_FALSE(model->pendingRealtimeSyncScheduled);
}

// ---- Fretboard binding ----

TEST_F(TimelineHistoryTest, FretboardJoinsTheHistoryWhenBound)
{
    // Before binding, fret changes are not recorded. After binding, the frets and the recent-chord
    // list each make an entry, and two undos return both to their state at binding time.
    FretboardModel fretboard;
    fretboard.frets.set({0, 2, 2, 0, 0, 0});
    settleHistory();
    EXPECT_EQ(model->undoCount.get(), 0) << "unbound frets are not watched";

    model->bindFretboardForHistory(fretboard);
    fretboard.frets.set({3, 2, 0, 0, 0, 3});
    settleHistory();
    EXPECT_EQ(model->undoCount.get(), 1);
    fretboard.recentChords.mutate([](auto& list) { list.insert(list.begin(), ChordPreset{Uuid::random(), "G", {3, 2, 0, 0, 0, 3}}); });
    settleHistory();
    EXPECT_EQ(model->undoCount.get(), 2);

    model->undo();
    model->undo();
    EXPECT_EQ(fretboard.frets.get(), (std::vector<int>{0, 2, 2, 0, 0, 0}));
    EXPECT_EQ(fretboard.recentChords.get().size(), 1u);
}

// Binding absorbs the pending tempo edit into the new baseline, so 101 stays and no entry is made.
TEST_F(TimelineHistoryTest, BindingAbsorbsAPendingEditIntoTheBaseline)
{
    FretboardModel fretboard;
    model->bpm.set(101);
    ASSERT_TRUE(model->hasPendingHistoryCommit());
    model->bindFretboardForHistory(fretboard);
    settleHistory();
    EXPECT_EQ(model->undoCount.get(), 0);
    EXPECT_DOUBLE_EQ(model->bpm.get(), 101);
}

TEST_F(TimelineHistoryTest, BindingTwiceLeavesOneWatcher)
{
    FretboardModel fretboard;
    model->bindFretboardForHistory(fretboard);
    model->bindFretboardForHistory(fretboard);
    // The counts are exact, so a second watch from binding twice would show as one more subscriber
    // on each property.
    EXPECT_EQ(model->bpm.subscriberCount(), 4u)
        << "the two cross-thread copies, the tempo re-anchor and one history watch";
    EXPECT_EQ(fretboard.frets.subscriberCount(), 3u) << "history, realtime sync and the lifetime watch";
}

TEST_F(TimelineHistoryTest, AFretboardThatIsGoneIsNoLongerTouched)
{
    {
        FretboardModel fretboard;
        model->bindFretboardForHistory(fretboard);
        fretboard.frets.set({0, 2, 2, 0, 0, 0});
        settleHistory();
    }
    // Destroying the fretboard clears the model's pointer. The second undo then passes the frets
    // entry without touching the freed object and reaches the initial tempo of 120.
    EXPECT_EQ(model->boundFretboard(), nullptr);
    model->bpm.set(66);
    settleHistory();
    model->undo();
    model->undo();
    EXPECT_DOUBLE_EQ(model->bpm.get(), 120);
}

TEST_F(TimelineHistoryTest, SnapshotWithoutFretboardFieldsLeavesTheFretboardAlone)
{
    model->bpm.set(77); // committed before any fretboard is bound
    settleHistory();
    FretboardModel fretboard;
    const auto recent = fretboard.recentChords.get();
    model->bindFretboardForHistory(fretboard);
    fretboard.frets.set({-1, 0, 2, 2, 1, 0});
    settleHistory();
    // The first undo restores the frets the fretboard had when bound. The second reaches a
    // snapshot taken before binding, which holds no fretboard fields, so the fretboard keeps what
    // it has.
    model->undo(); // back to the state when bound
    model->undo(); // back to a snapshot taken before binding
    EXPECT_DOUBLE_EQ(model->bpm.get(), 120);
    EXPECT_EQ(fretboard.frets.get(), (std::vector<int>{-1, 3, 2, 0, 1, 0}));
    EXPECT_EQ(fretboard.recentChords.get(), recent) << "recent chords are kept";
}

TEST_F(TimelineHistoryTest, UndoAndRedoOfAnInstrumentChoiceLoadOrUnloadIt)
{
    // Installs a scripted host for the test and removes it on scope exit, even when an ASSERT
    // returns early.
    struct InstalledHost {
        ScriptedInstrumentHost host;
        InstalledHost() { ProjectManager::shared().setInstrumentHost(&host); }
        ~InstalledHost() { ProjectManager::shared().setInstrumentHost(nullptr); }
    } installed;
    ScriptedInstrumentHost& host = installed.host;
    const AUPluginDescriptor piano = AUPluginDescriptor::forLV2Plugin("urn:test:piano", "Piano", "Maker");
    // Track 1 gets an instrument with state, and track 2 only a volume change, both in one entry.
    model->tracks.mutate([&](std::vector<Track>& list) {
        list[1].auPluginConfig = TrackAUPluginConfig(piano, std::string("c3RhdGU="));
        list[2].internalVolume = 0.5f; // no instrument choice
    });
    settleHistory();

    model->undo();
    // Undo unloads only track 1, because the volume change needs no instrument work.
    EXPECT_EQ(host.unloads, std::vector<int>{1});
    EXPECT_TRUE(host.loads.empty());
    model->redo();
    ASSERT_EQ(host.loads.size(), 1u);
    EXPECT_EQ(host.loads[0].trackIndex, 1);
    EXPECT_EQ(host.loads[0].descriptor, piano);
    EXPECT_EQ(host.loads[0].state, std::optional<std::string>("c3RhdGU="));
    // The load reports back through its completion; on success the status shows the redo message
    // rather than the host's text.
    host.loads[0].completion(true, "LV2音源「Piano」の音色設定を復元しました");
    EXPECT_EQ(model->statusMessage.get(), "↷ やり直しました（残り履歴: 1件）") << "a redo reports as redo";

    // An instrument that cannot come back is told.
    model->undo();
    model->redo();
    ASSERT_EQ(host.loads.size(), 2u);
    host.loads[1].completion(false, "LV2音源「Piano」の読込に失敗しました: x");
    EXPECT_EQ(model->statusMessage.get(), "LV2音源「Piano」の読込に失敗しました: x");

    // A change of something else leaves the instruments alone.
    model->bpm.set(90);
    settleHistory();
    // A tempo-only undo adds no loads or unloads to the host's counts.
    model->undo();
    EXPECT_EQ(host.loads.size(), 2u);
    EXPECT_EQ(host.unloads.size(), 2u);
}

} // namespace
} // namespace quillaro::testing
