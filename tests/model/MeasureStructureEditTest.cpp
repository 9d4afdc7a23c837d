/*
 * Tests TimelineModel's structural measure edits on the fixture's default four-measure song. The
 * edits are inserting chord and empty measures, splitting, changing the length divisor, muting one
 * part of a measure, duplicating, cloning, copy and paste, and refusing growth past
 * ProjectDocument::maxMeasures. Most cases check index clamping, the status message, and that the
 * edited-measure index and pre-sync snapshot shift with the measures. Undo grouping is checked
 * through expectSingleMeasureEdit and undoCount. PlayingMeasureEditTest drives playback on a
 * ManualClock with a recording output, so the notes ended by a mute can be counted.
 */
#include "MeasureEditTestSupport.h"
#include "RecordingSequencerOutput.h"

#include "core/ProjectDocument.h"
#include "model/PlaybackControllers.h"
#include "platform/ManualClock.h"

#include <functional>
#include <optional>

namespace quillaro::testing {
namespace {

using namespace std::chrono_literals;

// -1 marks an unplayed string, the same value the clamp test expects for frets below the board and
// for missing strings.
const std::vector<int> dShape{-1, -1, 0, 2, 3, 2};

class MeasureStructureEditTest : public MeasureEditTest {
protected:
    // Each call gives a new default model, so loop cases start again from four measures.
    void freshModel() { model = std::make_unique<TimelineModel>(); }
    std::int64_t count() const { return static_cast<std::int64_t>(model->blocks.get().size()); }
    // Sets both the editing index and the snapshot's index, so tests can check that an edit shifts
    // both together.
    void loadMeasure(std::int64_t index)
    {
        model->editingMeasureIndex.set(index);
        TimelineModel::PreSyncMeasureSnapshot snapshot;
        snapshot.measureIndex = index;
        model->preSyncSnapshot.set(snapshot);
    }
};

TEST_F(MeasureStructureEditTest, InsertPositionsClampMessageAndShiftTheEditedMeasure)
{
    struct Case {
        std::int64_t at;
        std::int64_t landsAt;
        std::string status;
        std::int64_t editingAfter; // the measure at index 2 was loaded
    };
    // With measure 2 loaded, inserting at index 2 or earlier moves it to 3, and inserting at 3 or
    // later leaves it. -3 clamps to 0. 99 clamps to 4, which appends and gives the end-of-song
    // message.
    const std::vector<Case> cases{
        {-3, 0, "先頭（第1小節）にコード「D」を挿入しました", 3},
        {0, 0, "先頭（第1小節）にコード「D」を挿入しました", 3},
        {2, 2, "小節 3 の位置にコード「D」を挿入しました", 3},
        {3, 3, "小節 4 の位置にコード「D」を挿入しました", 2},
        {4, 4, "末尾（小節 5）にコード「D」を追加しました", 2},
        {99, 4, "末尾（小節 5）にコード「D」を追加しました", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        freshModel();
        loadMeasure(2);
        model->insertChordBlock("D", dShape, FretboardTheory::notesFor(dShape), c.at, true);
        ASSERT_EQ(count(), 5);
        EXPECT_EQ(measure(static_cast<std::size_t>(c.landsAt)).chordName, "D");
        EXPECT_EQ(model->statusMessage.get(), c.status);
        EXPECT_EQ(model->editingMeasureIndex.get(), c.editingAfter);
        EXPECT_EQ(model->preSyncSnapshot.get()->measureIndex, c.editingAfter);
    }
}

TEST_F(MeasureStructureEditTest, InsertIntoAnEmptySongUsesTheFirstMeasureMessage)
{
    model->blocks.set(MeasureList{});
    // Index 7 in an empty song clamps to 0. The first-measure message is used, and the new measure
    // gets generated events.
    model->insertChordBlock("D", dShape, FretboardTheory::notesFor(dShape), 7, true);
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(model->statusMessage.get(), "先頭（第1小節）にコード「D」を挿入しました");
    EXPECT_FALSE(measure(0).eventsByTrack.empty());
}

TEST_F(MeasureStructureEditTest, InsertWithoutTracksDoesNothing)
{
    // Without tracks the insert changes neither the measures nor the status.
    model->tracks.set({});
    model->statusMessage.set("");
    model->insertChordBlock("D", dShape, FretboardTheory::notesFor(dShape), 0, true);
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(model->statusMessage.get(), "");
}

TEST_F(MeasureStructureEditTest, InsertTakesTheEditorLengthWithinOneToFive)
{
    struct Case {
        std::int64_t editorDivisor;
        std::int64_t divisor;
        std::string suffix;
    };
    // The same model is reused, so each case inserts another measure at index 1. The divisor is
    // clamped to 1..5 (0 → 1, 7 → 5), and the message gets a length suffix only when the divisor
    // is not 1.
    for (const Case& c : std::vector<Case>{{0, 1, ""}, {1, 1, ""}, {3, 3, " [長さ 1/3]"}, {7, 5, " [長さ 1/5]"}}) {
        SCOPED_TRACE(c.editorDivisor);
        model->editorMeasureLengthDivisor.set(c.editorDivisor);
        model->insertChordBlock("D", dShape, FretboardTheory::notesFor(dShape), 1, true);
        EXPECT_EQ(measure(1).lengthDivisor, c.divisor);
        EXPECT_EQ(model->statusMessage.get(), "小節 2 の位置にコード「D」" + c.suffix + "を挿入しました");
    }
}

TEST_F(MeasureStructureEditTest, InsertStoresOnlyFretsWithinTheBoard)
{
    // Frets -7 → -1 and 30 → 24, and the list is padded to six strings with -1. Notes are only
    // checked to stay within MIDI range.
    model->insertChordBlock("X", {-7, 30, 2, 0}, {48, 200}, 0, true);
    EXPECT_EQ(measure(0).guitarFrets, (std::vector<int>{-1, 24, 2, 0, -1, -1}));
    for (std::uint8_t note : measure(0).guitarNotes)
        EXPECT_LE(note, 127);
}

TEST_F(MeasureStructureEditTest, InsertEmptyMeasureTakesThePresetShapeOrTheCShape)
{
    model->insertEmptyMeasure(1, "Am");
    EXPECT_EQ(measure(1).guitarFrets, (std::vector<int>{-1, 0, 2, 2, 1, 0}));
    EXPECT_EQ(measure(1).guitarNotes, (std::vector<std::uint8_t>{45, 52, 57, 60, 64}));
    // An unknown chord name keeps the name but takes the C shape's frets.
    model->insertEmptyMeasure(0, "NoSuchChord");
    EXPECT_EQ(measure(0).chordName, "NoSuchChord");
    EXPECT_EQ(measure(0).guitarFrets, (std::vector<int>{-1, 3, 2, 0, 1, 0}));
}

TEST_F(MeasureStructureEditTest, AddOrInsertFollowsTheSelectedInsertLocation)
{
    struct Case {
        std::int64_t location;
        std::size_t landsAt;
    };
    // -1, the end index 4 and 9 all append at index 4; 1 inserts at 1.
    for (const Case& c : std::vector<Case>{{-1, 4}, {1, 1}, {4, 4}, {9, 4}}) {
        SCOPED_TRACE(c.location);
        freshModel();
        model->selectedInsertLocation.set(c.location);
        model->addOrInsertCurrentChord("D", dShape, FretboardTheory::notesFor(dShape));
        EXPECT_EQ(measure(c.landsAt).chordName, "D");
    }
}

TEST_F(MeasureStructureEditTest, SplitMakesNShortenedCopiesWithCountsClamped)
{
    struct Case {
        std::int64_t into;
        std::int64_t n;
    };
    // The part count is clamped to 2..5, so into 1 gives 2 and into 9 gives 5. Splitting measure 1
    // into 3 gives six measures, and the loaded measure 2 moves to 4.
    for (const Case& c : std::vector<Case>{{1, 2}, {2, 2}, {3, 3}, {5, 5}, {9, 5}}) {
        SCOPED_TRACE(c.into);
        freshModel();
        loadMeasure(2);
        const MeasureBlock source = measure(1);
        model->splitMeasure(1, c.into);
        ASSERT_EQ(count(), 4 + c.n - 1);
        EXPECT_EQ(measure(1).id, source.id) << "the first part keeps its id";
        std::set<Uuid> ids;
        for (std::int64_t k = 0; k < c.n; ++k) {
            const MeasureBlock& part = measure(static_cast<std::size_t>(1 + k));
            EXPECT_EQ(part.lengthDivisor, c.n);
            EXPECT_EQ(part.chordName, source.chordName);
            EXPECT_EQ(part.eventsByTrack, source.eventsByTrack) << "copies keep the generated events";
            ids.insert(part.id);
        }
        EXPECT_EQ(static_cast<std::int64_t>(ids.size()), c.n);
        EXPECT_EQ(model->editingMeasureIndex.get(), 2 + c.n - 1);
        EXPECT_EQ(model->statusMessage.get(),
                  "小節 2 を 1/" + std::to_string(c.n) + " × " + std::to_string(c.n) + "個 に分割しました");
    }
}

TEST_F(MeasureStructureEditTest, SplitIsOneUndoStep)
{
    model->commitPendingSnapshotIfNeeded();
    const MeasureList before = model->blocks.get();
    model->splitMeasure(0, 3);
    model->commitPendingSnapshotIfNeeded();
    // The fixture starts with no undo history, so exactly one step means the whole split was
    // grouped.
    EXPECT_EQ(model->undoCount.get(), 1);
    model->undo();
    EXPECT_TRUE(model->blocks.get() == before);
}

TEST_F(MeasureStructureEditTest, LengthDivisorIsClampedAndAnUnchangedOneIsIgnored)
{
    struct Case {
        std::int64_t divisor;
        std::int64_t stored;
        std::string status; // empty: nothing happens
    };
    // Measures start at divisor 1, so 1, and 0 after clamping, are no-ops. They leave no status
    // and the very same stored element. 7 is clamped to 5.
    const std::vector<Case> cases{
        {1, 1, ""},
        {0, 1, ""},
        {2, 2, "小節 3 の長さを「1/2小節」に変更しました"},
        {7, 5, "小節 3 の長さを「1/5小節」に変更しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.divisor);
        freshModel();
        model->statusMessage.set("");
        const MeasureList before = model->blocks.get();
        model->setMeasureLengthDivisor(2, c.divisor);
        EXPECT_EQ(measure(2).lengthDivisor, c.stored);
        EXPECT_EQ(model->statusMessage.get(), c.status);
        EXPECT_EQ(measure(2).eventsByTrack, before[2].eventsByTrack) << "the events are not generated again";
        if (c.status.empty()) {
            EXPECT_TRUE(model->blocks.get().sharesElement(2, before, 2));
        }
    }
    // Indexes 4 and -1 are out of range and ignored, so the last case's message remains.
    model->setMeasureLengthDivisor(4, 2);
    model->setMeasureLengthDivisor(-1, 2);
    EXPECT_EQ(model->statusMessage.get(), "小節 3 の長さを「1/5小節」に変更しました");
}

TEST_F(MeasureStructureEditTest, ShorteningPullsThePlayheadInsideTheSong)
{
    // With four 4-beat measures the song spans 16 beats. A quarter-length last measure leaves 13,
    // so the playhead at 15.5 is pulled just inside the end. Restoring the length does not move it
    // back.
    model->setCurrentPlayheadBeat(15.5);
    model->setMeasureLengthDivisor(3, 4); // the song now ends at beat 13
    EXPECT_NEAR(model->currentPlayheadBeat(), 12.99, 1e-9);
    model->setMeasureLengthDivisor(3, 1);
    EXPECT_NEAR(model->currentPlayheadBeat(), 12.99, 1e-9);
}

TEST_F(MeasureStructureEditTest, PartMuteFlipsOnlyTheMelodyRhythmAndPercussionFlags)
{
    struct Case {
        std::int64_t track;
        std::optional<std::string> label; // none: ignored
    };
    // Only tracks 1, 2 and 3 have per-measure mutes; 0, 4 and -1 change nothing and set no status.
    const std::vector<Case> cases{
        {0, std::nullopt}, {1, "主旋律/アドリブ"}, {2, "リズム和音"}, {3, "パーカッション"}, {4, std::nullopt}, {-1, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        model->statusMessage.set("");
        const MeasureList before = model->blocks.get();
        model->toggleMeasureTrackMute(1, c.track);
        if (!c.label) {
            EXPECT_TRUE(model->blocks.get() == before);
            EXPECT_EQ(model->statusMessage.get(), "");
            continue;
        }
        // Checks that the mute sets only its own track's flag and none of the other tracks' flags.
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(measure(1).isTrackMutedInMeasure(t), t == c.track);
        EXPECT_EQ(model->statusMessage.get(), "小節 2 の「" + *c.label + "」をミュートしました");
        EXPECT_EQ(measure(1).eventsByTrack, before[1].eventsByTrack);
        model->toggleMeasureTrackMute(1, c.track);
        EXPECT_FALSE(measure(1).isTrackMutedInMeasure(static_cast<int>(c.track)));
        EXPECT_EQ(model->statusMessage.get(), "小節 2 の「" + *c.label + "」をミュート解除しました");
    }
}

TEST_F(MeasureStructureEditTest, PartMuteOfTheEditedMeasureFollowsIntoTheStudioAudition)
{
    // The rhythm audition follows a mute only in the edited measure with realtime sync on. Muting
    // measure 0 leaves the percussion audition on.
    model->editingMeasureIndex.set(1);
    model->isRealtimeMeasureSyncEnabled.set(true);
    model->toggleMeasureTrackMute(1, 2);
    EXPECT_FALSE(model->syncRhythmAuditionEnabled.get());
    EXPECT_TRUE(model->syncMelodyAuditionEnabled.get());
    model->toggleMeasureTrackMute(0, 3); // another measure
    EXPECT_TRUE(model->syncPercussionAuditionEnabled.get());
    model->toggleMeasureTrackMute(1, 2);
    EXPECT_TRUE(model->syncRhythmAuditionEnabled.get());
}

// The model on a manual clock; the clock outlives the model.
class PlayingMeasureEditTest : public MeasureStructureEditTest {
protected:
    void TearDown() override
    {
        // The model goes first because playback was wired to clock and output, members that are
        // destroyed after TearDown returns.
        model.reset();
        MeasureStructureEditTest::TearDown();
    }
    ManualClock clock;
    RecordingSequencerOutput output{clock};
};

TEST_F(PlayingMeasureEditTest, MutingAPartWhilePlayingEndsOnlyThatTracksNotes)
{
    model->useGPUPlaybackOverlay.set(false);
    model->setPlaybackEnvironment(clock, output);
    model->setCurrentPlayheadBeat(0);
    model->play();
    clock.advance(100ms); // Guitar1 and the rhythm guitar share channel 1 and both sound
    // Note-ons minus note-offs per track: the number of that track's notes still sounding.
    const auto soundingOf = [&](std::int64_t track) {
        int n = 0;
        for (const RecordedNote& m : output.messages())
            if (m.trackIndex == track)
                n += m.on ? 1 : -1;
        return n;
    };
    ASSERT_GT(soundingOf(0), 0);
    ASSERT_GT(soundingOf(2), 0);

    // Measure 0 is the one playing. Only track 2's notes end, although track 0 shares its channel.
    model->toggleMeasureTrackMute(0, 2);
    clock.runPending();
    EXPECT_EQ(soundingOf(2), 0);
    EXPECT_GT(soundingOf(0), 0) << "the Guitar1 chord on the same channel sounds on";

    model->toggleMeasureTrackMute(1, 1); // not the playing measure: nothing ends
    clock.runPending();
    EXPECT_GT(soundingOf(0), 0);
    model->stop();
}

TEST_F(MeasureStructureEditTest, DuplicateInsertsADeepCopyAfterTheMeasure)
{
    loadMeasure(2);
    const MeasureBlock source = measure(1);
    // The copy lands at index 2, so the loaded measure 2 moves to 3. The events are copied, not
    // generated again, while every note gets a new id.
    model->duplicateMeasure(1);
    ASSERT_EQ(count(), 5);
    EXPECT_NE(measure(2).id, source.id);
    EXPECT_EQ(measure(2).chordName, source.chordName);
    EXPECT_EQ(measure(2).eventsByTrack, source.eventsByTrack);
    for (std::size_t k = 0; k < source.rhythmGuitarNotes.size(); ++k)
        EXPECT_NE(measure(2).rhythmGuitarNotes[k].id, source.rhythmGuitarNotes[k].id);
    EXPECT_EQ(model->editingMeasureIndex.get(), 3);
    EXPECT_EQ(model->statusMessage.get(), "小節 2 を複製して小節 3 に挿入しました");
    // Index 5 is past the end, so nothing is duplicated.
    model->duplicateMeasure(5);
    EXPECT_EQ(count(), 5);
}

TEST_F(MeasureStructureEditTest, CloneGivesNewIdsAndBoundsItsFields)
{
    // Out-of-range values go in to show the clone bounds them: the added note's durationSteps
    // comes out 1, baseFret 0 → 1, subdivisions 99 → 32 and divisor 9 → 5.
    MeasureBlock source = measure(0);
    source.guitar2Notes.emplace_back(Uuid::random(), 0, 60, 0, 100);
    source.baseFret = 0;
    source.percussionSubdivisions = 99;
    source.lengthDivisor = 9;
    const MeasureBlock copy = TimelineModel::cloneMeasureBlock(source);
    EXPECT_NE(copy.id, source.id);
    EXPECT_NE(copy.guitar2Notes[0].id, source.guitar2Notes[0].id);
    EXPECT_EQ(copy.guitar2Notes[0].durationSteps, 1);
    EXPECT_EQ(copy.baseFret, 1);
    EXPECT_EQ(copy.percussionSubdivisions, 32);
    EXPECT_EQ(copy.lengthDivisor, 5);
    EXPECT_EQ(copy.eventsByTrack, source.eventsByTrack);
}

TEST_F(MeasureStructureEditTest, CopyAndPasteGiveEveryPasteItsOwnIds)
{
    // With an empty clipboard both pastes do nothing.
    model->pasteMeasureInserting(0); // empty clipboard
    model->pasteMeasureOverwriting(0);
    EXPECT_EQ(count(), 4);

    model->copyMeasure(1);
    ASSERT_TRUE(model->copiedMeasure.get());
    EXPECT_EQ(model->copiedMeasure.get()->sourceMeasureNumber, 2);
    EXPECT_EQ(model->statusMessage.get(), "小節 2（G）をコピーしました（任意の小節で右クリックまたは＋メニューからペースト可）");

    loadMeasure(3);
    const Uuid scroll = model->guitar2ScrollTrigger.get();
    // -5 clamps to 0. The loaded measure 3 shifts to 4, and the Guitar2 scroll trigger gets a new
    // value.
    model->pasteMeasureInserting(-5);
    EXPECT_EQ(model->statusMessage.get(), "小節 2（G）を小節 1 として挿入ペーストしました");
    EXPECT_EQ(model->editingMeasureIndex.get(), 4);
    EXPECT_NE(model->guitar2ScrollTrigger.get(), scroll);
    // Index 4 is the shifted loaded measure; overwriting it leaves the editing index where it is.
    model->pasteMeasureOverwriting(4);
    EXPECT_EQ(model->statusMessage.get(), "小節 2（G）を小節 5 に上書きペーストしました");
    EXPECT_EQ(model->editingMeasureIndex.get(), 4) << "overwriting moves nothing";
    ASSERT_EQ(count(), 5);
    EXPECT_EQ(measure(0).chordName, "G");
    EXPECT_EQ(measure(4).chordName, "G");
    EXPECT_NE(measure(0).id, measure(4).id);
    EXPECT_NE(measure(0).rhythmGuitarNotes[0].id, measure(4).rhythmGuitarNotes[0].id);
    const auto firstIds = eventIds(measure(0));
    for (const Uuid& id : eventIds(measure(4)))
        EXPECT_FALSE(firstIds.contains(id)) << "pasted events are generated for each paste";
    EXPECT_TRUE(model->copiedMeasure.get()) << "pasting keeps the clipboard";
}

TEST_F(MeasureStructureEditTest, PasteOverwritingIsOneUndoStepOfThatMeasure)
{
    model->copyMeasure(0);
    // The overwrite must touch only measure 2, generate its events again, and be undone in one
    // step.
    expectSingleMeasureEdit([&] { model->pasteMeasureOverwriting(2); }, 2);
}

// A song may grow up to the measures a project file may hold and no further
// (a longer one would save but never open again): an edit that would pass the
// bound changes nothing, not even the undo history, and says why.
TEST_F(MeasureStructureEditTest, EditsThatWouldPassTheMeasureBoundAreRefused)
{
    constexpr auto most = static_cast<std::int64_t>(ProjectDocument::maxMeasures);
    const Uuid melodyTrack = model->tracks.get()[1].id;
    struct Case {
        const char* what;
        std::int64_t added;
        std::function<void(TimelineModel&, std::int64_t count)> edit;
    };
    const std::vector<Case> cases{
        {"insert a chord", 1,
         [&](TimelineModel& m, std::int64_t n) {
             m.insertChordBlock("D", dShape, FretboardTheory::notesFor(dShape), n, true);
         }},
        {"add a chord at the end", 1,
         [&](TimelineModel& m, std::int64_t) { m.addChordBlock("D", dShape, FretboardTheory::notesFor(dShape), true); }},
        {"add or insert the current chord", 1,
         [&](TimelineModel& m, std::int64_t) {
             m.addOrInsertCurrentChord("D", dShape, FretboardTheory::notesFor(dShape));
         }},
        {"insert an empty measure", 1, [](TimelineModel& m, std::int64_t) { m.insertEmptyMeasure(0, "C"); }},
        {"duplicate a measure", 1, [](TimelineModel& m, std::int64_t n) { m.duplicateMeasure(n - 1); }},
        {"paste a measure inserting", 1,
         [](TimelineModel& m, std::int64_t n) {
             m.copyMeasure(0);
             m.pasteMeasureInserting(n);
         }},
        {"split a measure in three", 2, [](TimelineModel& m, std::int64_t) { m.splitMeasure(0, 3); }},
        {"set the chord of the measure after the last", 1,
         [&](TimelineModel& m, std::int64_t n) { m.setMeasureChord(n, "D", dShape); }},
        {"drop a chord after the last measure", 1,
         [](TimelineModel& m, std::int64_t n) { m.applyDroppedPayloadToMeasure("D", n); }},
        {"set a track's chord after the last measure", 1,
         [&](TimelineModel& m, std::int64_t n) { m.setTrackChord(melodyTrack, n, "D", dShape); }},
    };
    MeasureList full;
    full.reserve(static_cast<std::size_t>(most));
    // Clones of the four default measures, taken in turn, give every measure its own ids.
    for (std::int64_t i = 0; i < most; ++i)
        full.push_back(TimelineModel::cloneMeasureBlock(measure(static_cast<std::size_t>(i % count()))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Room for exactly this edit; then none.
        MeasureList song = full;
        song.erase(0, static_cast<std::size_t>(c.added));
        model->blocks.set(song);
        c.edit(*model, count());
        ASSERT_EQ(count(), most) << model->statusMessage.get();
        model->commitPendingSnapshotIfNeeded();

        const MeasureList before = model->blocks.get();
        const std::int64_t undoBefore = model->undoCount.get();
        int blockWrites = 0;
        // Counting notifications shows a refused edit does not even store the same list again.
        auto sub = model->blocks.subscribe([&](const MeasureList&) { ++blockWrites; });
        c.edit(*model, count());
        EXPECT_EQ(blockWrites, 0);
        EXPECT_TRUE(model->blocks.get() == before);
        EXPECT_EQ(model->statusMessage.get(), "小節の追加に失敗しました: 小節は 10000 小節までです（現在 10000 小節）");
        model->commitPendingSnapshotIfNeeded();
        EXPECT_EQ(model->undoCount.get(), undoBefore);
    }

    // A chord set on the measure at the bound's index, in a short song, would
    // fill every measure up to it and one more.
    freshModel();
    // In a four-measure song, setting a chord at index maxMeasures would fill every measure up to
    // it. The edit is refused, and the message reports the current count of 4.
    model->setMeasureChord(most, "D", dShape);
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(model->statusMessage.get(), "小節の追加に失敗しました: 小節は 10000 小節までです（現在 4 小節）");
}

} // namespace
} // namespace quillaro::testing
