// The upper studio's measure edit: loading a measure into the editors and the
// fretboard, writing it back on request or live, the pre-sync snapshot and
// revert, the audition switches, and their interplay with undo, document
// loading and playback.

#include "TimelineTestSupport.h"

#include "RecordingSequencerOutput.h"
#include "audio/MIDIManager.h"
#include "model/FretboardModel.h"
#include "model/PatternPreviewSyncEngine.h"
#include "platform/ManualClock.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <chrono>

namespace quillaro::testing {
namespace {

using namespace std::chrono_literals;
using Part = TimelineModel::UpperStudioPart;

// A preview output that plays nothing.
class SilentPreviewOutput final : public PreviewOutput {
public:
    // Every callback is empty, so previews can start and stop while the tests read only the
    // players' isPlaying flags.
    void sendTrackNoteOn(int, std::uint8_t, std::uint8_t, std::uint8_t, int, double) override {}
    void sendTrackNoteOff(int, std::uint8_t, std::uint8_t, int, double) override {}
    void sendRhythmNoteOn(std::uint8_t, std::uint8_t, std::uint8_t, int, float, double) override {}
    void sendRhythmNoteOff(std::uint8_t, std::uint8_t, int, double) override {}
    void sendPercussionNoteOn(std::uint8_t, std::uint8_t, std::uint8_t, int, float, double) override {}
    void sendPercussionNoteOff(std::uint8_t, std::uint8_t, int, double) override {}
    void playMetronomeClick(bool, double) override {}
    void sendAllNotesOff() override {}
};

// The sample song with the window's fretboard bound, a preview engine of its
// own on a manual clock, and the song's clock on the same manual clock.
class UpperStudioTest : public TimelineModelTest {
protected:
    // The order matters: the temporary folder must exist before the defaults file, and the players
    // need the defaults before the engine is built from them.
    void SetUp() override
    {
        TimelineModelTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        defaults = std::make_unique<UserDefaults>(folder.filePath("defaults.ini"));
        rhythm = std::make_unique<RhythmPatternPreviewPlayer>(*defaults, [](float) {});
        percussion = std::make_unique<PercussionPatternPreviewPlayer>(*defaults, [](float) {});
        engine = std::make_unique<PatternPreviewSyncEngine>(clock, previewOut, melody, *rhythm, *percussion);
        // The override makes the model's audition calls drive this engine and its three players,
        // whose state the tests read through previews().
        PatternPreviewSyncEngine::setSharedOverride(engine.get());
        model->useGPUPlaybackOverlay.set(false);
        // The song plays on the same manual clock, and the recording output captures its note
        // messages for soundingOf.
        model->setPlaybackEnvironment(clock, output);
        model->bindFretboardForHistory(fretboard);
        writes = model->blocks.subscribe([this](const MeasureList&) { ++blockWrites; });
        // Settling the history here keeps the setup's own changes out of later undo counts and
        // pending commits.
        settleHistory();
    }
    void TearDown() override
    {
        // The model is stopped and destroyed while the override still points at the engine; only
        // then is the override cleared and the engine freed.
        writes.reset();
        model->stop();
        model.reset();
        PatternPreviewSyncEngine::setSharedOverride(nullptr);
        engine.reset();
        TimelineModelTest::TearDown();
    }

    const MeasureBlock& measure(std::size_t i) const { return model->blocks.get()[i]; }
    // A single mutate is one publication of the block list, so each edit made through this helper
    // adds exactly one to blockWrites.
    void editMeasure(std::size_t i, const std::function<void(MeasureBlock&)>& change)
    {
        model->blocks.mutate([&](MeasureList& list) { change(list.edit(i)); });
    }
    // Enabling writes back once at once; the counter is reset after draining, so tests count only
    // the writes their own edits cause.
    void loadAndSync(std::int64_t index)
    {
        model->loadMeasureIntoUpperStudio(index, fretboard);
        model->enableRealtimeMeasureSync(fretboard);
        drainMainQueue();
        blockWrites = 0;
    }
    // Used to check that copying notes between a measure and the editors gives them fresh ids.
    static bool disjoint(const std::set<Uuid>& a, const std::set<Uuid>& b)
    {
        return std::none_of(a.begin(), a.end(), [&](const Uuid& id) { return b.count(id) != 0; });
    }
    static std::set<Uuid> idsOf(const auto& notes)
    {
        std::set<Uuid> ids;
        for (const auto& n : notes)
            ids.insert(n.id);
        return ids;
    }
    // Both arrays are ordered melody, rhythm, percussion, matching the audition flags and the
    // preview players.
    std::array<bool, 3> flags() const
    {
        return {model->syncMelodyAuditionEnabled.get(), model->syncRhythmAuditionEnabled.get(),
                model->syncPercussionAuditionEnabled.get()};
    }
    std::array<bool, 3> previews() const
    {
        return {melody.isPlaying.get(), rhythm->isPlaying.get(), percussion->isPlaying.get()};
    }
    // Plays the song from the start of a measure; notes of its first step sound.
    void playFromMeasure(std::int64_t index)
    {
        model->setCurrentPlayheadBeat(model->blockStartBeat(index));
        model->play();
        clock.advance(100ms);
    }
    // Adds one per note-on and subtracts one per note-off recorded on the track, giving the number
    // of notes still sounding.
    int soundingOf(std::int64_t track) const
    {
        int n = 0;
        for (const RecordedNote& m : output.messages())
            if (m.trackIndex == track)
                n += m.on ? 1 : -1;
        return n;
    }

    QTemporaryDir folder;
    ManualClock clock;
    SilentPreviewOutput previewOut;
    RecordingSequencerOutput output{clock};
    std::unique_ptr<UserDefaults> defaults;
    MelodyPatternPreviewPlayer melody;
    std::unique_ptr<RhythmPatternPreviewPlayer> rhythm;
    std::unique_ptr<PercussionPatternPreviewPlayer> percussion;
    std::unique_ptr<PatternPreviewSyncEngine> engine;
    FretboardModel fretboard;
    Subscription writes;
    int blockWrites = 0;
};

// ---- Load ----

TEST_F(UpperStudioTest, LoadingOutsideTheSongChangesNothing)
{
    // Indices -1, 4 and 100 lie outside the four measures: no editing index is set, no status
    // message is posted and the fretboard is untouched.
    model->statusMessage.set("before");
    const std::vector<int> frets = fretboard.frets.get();
    for (std::int64_t index : {-1, 4, 100}) {
        model->loadMeasureIntoUpperStudio(index, fretboard);
        EXPECT_FALSE(model->editingMeasureIndex.get().has_value());
    }
    EXPECT_EQ(model->statusMessage.get(), "before");
    EXPECT_EQ(fretboard.frets.get(), frets);
}

// The measure is loaded with out-of-range and missing values to check how each one is mapped into
// the editors.
TEST_F(UpperStudioTest, LoadFillsTheEditorsThroughTheMapping)
{
    const Guitar2Note melodyNote(Uuid::random(), 3, 67, 2, 80);
    editMeasure(1, [&](MeasureBlock& b) {
        b.guitarFrets = {3, 2, 0, 0, 0, 3};
        b.guitar2Subdivisions = 40;
        b.guitar2Notes = {melodyNote};
        b.guitar2Notes[0].durationSteps = 0;
        b.guitar2PatternName = "Solo*";
        b.guitar2DisplayPitch.reset();
        b.rhythmSubdivisions = 1;
        b.percussionNotes = {PercussionNote(Uuid::random(), PercussionRole::low, 2, 1)};
        b.percussionPatternName = "基本";
        b.percussionInstrument.reset();
        b.isGuitar2Muted = true;
        b.isPercussionMuted = true;
    });
    fretboard.selectedStrings.set({1, 2});
    const Uuid scroll = model->editorMelodyScrollTrigger.get();
    blockWrites = 0;

    model->loadMeasureIntoUpperStudio(1, fretboard);

    EXPECT_EQ(model->editingMeasureIndex.get(), std::optional<std::int64_t>(1));
    EXPECT_EQ(fretboard.frets.get(), (std::vector<int>{3, 2, 0, 0, 0, 3}));
    // Loading clears the fretboard's string selection.
    EXPECT_TRUE(fretboard.selectedStrings.get().empty());
    // The stored grid of 40 is clamped down to 32.
    EXPECT_EQ(model->editorMelodySubdivisions.get(), 32);
    ASSERT_EQ(model->editorMelodyNotes.get().size(), 1u);
    const Guitar2Note& loaded = model->editorMelodyNotes.get()[0];
    // The loaded note is a copy with a fresh id, while step, pitch and velocity are kept.
    EXPECT_NE(loaded.id, melodyNote.id);
    // A stored duration of 0 is raised to 1.
    EXPECT_EQ(loaded.durationSteps, 1);
    EXPECT_EQ(std::tie(loaded.stepIndex, loaded.note, loaded.velocity),
              std::tie(melodyNote.stepIndex, melodyNote.note, melodyNote.velocity));
    EXPECT_EQ(model->editorMelodyPatternName.get(), std::optional<std::string>("Solo*"));
    // With no stored display pitch, one is derived from the notes; the single note 67 gives 67.
    EXPECT_EQ(model->editorMelodyDisplayPitch.get(), 67) << "the measure's target pitch: the middle of its notes";
    EXPECT_NE(model->editorMelodyScrollTrigger.get(), scroll);
    // A rhythm grid of 1 is raised to 2.
    EXPECT_EQ(model->editorRhythmSubdivisions.get(), 2);
    EXPECT_EQ(model->editorRhythmNotes.get().size(), measure(1).rhythmGuitarNotes.size());
    EXPECT_TRUE(disjoint(idsOf(model->editorRhythmNotes.get()), idsOf(measure(1).rhythmGuitarNotes)));
    EXPECT_EQ(model->editorPercussionPatternName.get(), std::optional<std::string>("基本"));
    // A missing percussion instrument falls back to the percussion track's instrument.
    EXPECT_EQ(model->editorPercussionInstrument.get(), model->percussionTrackInstrument());
    // The audition flags are the inverse of the mutes: melody and percussion were muted, rhythm
    // was not.
    EXPECT_EQ(flags(), (std::array<bool, 3>{false, true, false}));
    EXPECT_EQ(blockWrites, 0) << "loading writes nothing into the song";
    // The status message numbers measures from one, so index 1 appears as measure 2.
    EXPECT_EQ(model->statusMessage.get(),
              "小節 2（" + measure(1).chordName + "）を上部スタジオへ引き込みました（「小節 2 に同期反映」でリアルタイム反映できます）");
}

// Grids are clamped to 2...32 (40→32, 1→2, 12 kept) and the length divisor to 1...5 (0→1, 9→5, 3
// kept). Stored frets that are not six values leave the fretboard's frets as they were.
TEST_F(UpperStudioTest, LoadClampsGridsAndLengthDivisorAndKeepsAFretboardWithoutSixFrets)
{
    struct Case {
        std::int64_t grid, divisor, loadedGrid, loadedDivisor;
    };
    for (const Case c : {Case{40, 0, 32, 1}, Case{1, 9, 2, 5}, Case{12, 3, 12, 3}}) {
        editMeasure(2, [&](MeasureBlock& b) {
            b.guitar2Subdivisions = c.grid;
            b.rhythmSubdivisions = c.grid;
            b.percussionSubdivisions = c.grid;
            b.lengthDivisor = c.divisor;
            b.guitarFrets = {0, 0};
        });
        fretboard.frets.set({-1, 3, 2, 0, 1, 0});
        model->loadMeasureIntoUpperStudio(2, fretboard);
        EXPECT_EQ(model->editorMelodySubdivisions.get(), c.loadedGrid);
        EXPECT_EQ(model->editorRhythmSubdivisions.get(), c.loadedGrid);
        EXPECT_EQ(model->editorPercussionSubdivisions.get(), c.loadedGrid);
        EXPECT_EQ(model->editorMeasureLengthDivisor.get(), c.loadedDivisor);
        EXPECT_EQ(fretboard.frets.get(), (std::vector<int>{-1, 3, 2, 0, 1, 0}));
    }
}

// Loading a different measure switches sync off and drops the snapshot. The first measure keeps
// its last synced value, and the newly loaded one is not written to.
TEST_F(UpperStudioTest, LoadingAnotherMeasureEndsTheSyncOfTheFirst)
{
    loadAndSync(0);
    model->editorRhythmSubdivisions.set(6);
    drainMainQueue();
    ASSERT_EQ(measure(0).rhythmSubdivisions, 6);

    model->loadMeasureIntoUpperStudio(2, fretboard);
    EXPECT_FALSE(model->isRealtimeMeasureSyncEnabled.get());
    EXPECT_FALSE(model->preSyncSnapshot.get().has_value());
    EXPECT_EQ(model->editingMeasureIndex.get(), std::optional<std::int64_t>(2));
    model->editorRhythmSubdivisions.set(7);
    drainMainQueue();
    EXPECT_EQ(measure(0).rhythmSubdivisions, 6) << "the first measure keeps what was synced last";
    EXPECT_NE(measure(2).rhythmSubdivisions, 7);
}

// ---- Write back on request ----

TEST_F(UpperStudioTest, SaveWritesTheEditorsAndKeepsTheMutes)
{
    // No measure is being edited, so the save writes nothing.
    model->saveUpperStudioToEditingMeasure(fretboard); // new-pattern mode
    EXPECT_EQ(blockWrites, 0);

    editMeasure(1, [](MeasureBlock& b) { b.isRhythmMuted = true; });
    model->loadMeasureIntoUpperStudio(1, fretboard);
    // The rhythm audition is turned on while the stored measure is rhythm-muted, to show that save
    // ignores audition flags.
    model->syncRhythmAuditionEnabled.set(true);
    model->editorMelodyNotes.set({Guitar2Note(Uuid::random(), 1, 72, 2, 90)});
    model->editorMelodyPatternName.set("カスタム");
    // A leading space and a trailing asterisk are both present, to check how the name is cleaned.
    model->editorRhythmPatternName.set(" 基本*");
    model->editorPercussionSubdivisions.set(16);
    model->editorMeasureLengthDivisor.set(2);
    fretboard.frets.set({-1, 3, 2, 0, 1, 0});
    const auto editorIds = idsOf(model->editorRhythmNotes.get());
    const auto oldEvents = measure(1).eventsByTrack;
    blockWrites = 0;

    model->saveUpperStudioToEditingMeasure(fretboard);

    const MeasureBlock& m = measure(1);
    // Unlike a sync pass, save publishes the block list more than once.
    EXPECT_GT(blockWrites, 1) << "written field by field";
    EXPECT_EQ(m.chordName, fretboard.chordName());
    EXPECT_EQ(m.guitarNotes, fretboard.activeNotes());
    // Frets {-1, 3, 2, 0, 1, 0} give a base fret of 1.
    EXPECT_EQ(m.baseFret, 1);
    EXPECT_EQ(m.guitar2Notes.size(), 1u);
    // Saved notes get fresh ids rather than the editor's ids.
    EXPECT_NE(m.guitar2Notes[0].id, model->editorMelodyNotes.get()[0].id);
    // This melody name is stored as no pattern name.
    EXPECT_FALSE(m.guitar2PatternName.has_value());
    // The space and the asterisk are dropped, leaving the bare name.
    EXPECT_EQ(m.rhythmGuitarPatternName, std::optional<std::string>("基本"));
    EXPECT_TRUE(disjoint(idsOf(m.rhythmGuitarNotes), editorIds));
    EXPECT_EQ(m.percussionSubdivisions, 16);
    EXPECT_EQ(m.lengthDivisor, 2);
    EXPECT_TRUE(m.isRhythmMuted) << "save leaves the mutes alone";
    // The per-track events are rebuilt from the written measure.
    EXPECT_NE(m.eventsByTrack, oldEvents);
    EXPECT_EQ(model->statusMessage.get(),
              "💾 上部スタジオの編集内容を小節 2（" + fretboard.chordName() + "）へ上書き反映しました");
}

// ---- Realtime sync ----

TEST_F(UpperStudioTest, EnableTakesTheSnapshotAndWritesBackAtOnce)
{
    // The stored chord name and the percussion mute show which values the first write-back
    // overwrites and which it keeps.
    editMeasure(1, [](MeasureBlock& b) {
        b.chordName = "Stored";
        b.isPercussionMuted = true;
    });
    model->loadMeasureIntoUpperStudio(1, fretboard);
    const MeasureBlock before = measure(1);
    blockWrites = 0;

    model->enableRealtimeMeasureSync(fretboard);

    // The snapshot holds the measure as it was before the write-back, together with the fretboard
    // frets and the editor notes.
    ASSERT_TRUE(model->preSyncSnapshot.get().has_value());
    const auto& snapshot = *model->preSyncSnapshot.get();
    EXPECT_EQ(snapshot.measureIndex, 1);
    EXPECT_EQ(snapshot.block, before);
    EXPECT_EQ(snapshot.fretboardFrets, fretboard.frets.get());
    EXPECT_EQ(snapshot.editorRhythmNotes, model->editorRhythmNotes.get());
    EXPECT_TRUE(model->isRealtimeMeasureSyncEnabled.get());
    // With no preview running, the flags come from the measure's mutes.
    EXPECT_EQ(flags(), (std::array<bool, 3>{true, true, false})) << "no preview runs: taken from the mutes";
    EXPECT_EQ(blockWrites, 1);
    EXPECT_EQ(measure(1).chordName, fretboard.chordName()) << "the derived name replaces the stored one";
    EXPECT_TRUE(measure(1).isPercussionMuted);
    EXPECT_EQ(model->statusMessage.get(),
              "🔄 小節 2 へリアルタイム同期反映 ON（編集と各パート試聴ON/OFFが即座にタイムラインへ反映されます）");
    drainMainQueue();
    // Enable sets the flags itself and writes once, so the queue holds no extra pass.
    EXPECT_EQ(blockWrites, 1) << "the flags set by enable queue no pass";
}

// With only the melody preview running, enable takes the flags from the running previews. The
// parts that are not playing are written as mutes.
TEST_F(UpperStudioTest, EnableWithOnlyTheMelodyPreviewMutesTheOtherParts)
{
    model->loadMeasureIntoUpperStudio(0, fretboard);
    engine->startMelody(*model);
    model->enableRealtimeMeasureSync(fretboard);
    EXPECT_EQ(flags(), (std::array<bool, 3>{true, false, false}));
    EXPECT_FALSE(measure(0).isGuitar2Muted);
    EXPECT_TRUE(measure(0).isRhythmMuted);
    EXPECT_TRUE(measure(0).isPercussionMuted);
    engine->stopAll();
}

// Enable without a loaded measure is a no-op. On a model with no bound fretboard, enable binds the
// one passed in, so later fret changes on it are written back.
TEST_F(UpperStudioTest, EnableOutsideMeasureEditDoesNothingAndBindsAMissingFretboard)
{
    model->enableRealtimeMeasureSync(fretboard);
    EXPECT_FALSE(model->isRealtimeMeasureSyncEnabled.get());

    auto unbound = std::make_unique<TimelineModel>();
    FretboardModel other;
    unbound->loadMeasureIntoUpperStudio(1, other);
    unbound->enableRealtimeMeasureSync(other);
    ASSERT_EQ(unbound->boundFretboard(), &other);
    drainMainQueue();
    other.frets.set({0, 2, 2, 1, 0, 0});
    drainMainQueue();
    EXPECT_EQ(unbound->blocks.get()[1].guitarFrets, (std::vector<int>{0, 2, 2, 1, 0, 0}))
        << "the frets of the fretboard bound by enable are followed";
}

// A sync write-back keeps the editor's note ids, unlike load and save. A later pass keeps the
// earlier ids and adds the new one.
TEST_F(UpperStudioTest, WriteBacksKeepNoteIdentitiesAndFollowTheFretboard)
{
    loadAndSync(2);
    model->toggleEditorPercussionNote(PercussionRole::mid, 5);
    drainMainQueue();
    const auto firstIds = idsOf(measure(2).percussionNotes);
    EXPECT_EQ(firstIds, idsOf(model->editorPercussionNotes.get()));
    model->toggleEditorPercussionNote(PercussionRole::low, 7);
    drainMainQueue();
    const auto secondIds = idsOf(measure(2).percussionNotes);
    EXPECT_TRUE(std::includes(secondIds.begin(), secondIds.end(), firstIds.begin(), firstIds.end()));

    // Muting all strings writes the all-muted chord name, no notes and base fret 1.
    fretboard.muteAll();
    drainMainQueue();
    EXPECT_EQ(measure(2).chordName, "なし (全弦ミュート)");
    EXPECT_TRUE(measure(2).guitarNotes.empty());
    EXPECT_EQ(measure(2).baseFret, 1);
    // Three writes in all: two percussion toggles and the mute.
    EXPECT_EQ(blockWrites, 3);
}

// The melody lanes rescroll only when the stored display pitch changes. The first write-back
// stores one because the measure had none, and an unrelated field change does not rescroll.
TEST_F(UpperStudioTest, DisplayPitchChangesAloneRescrollTheMelodyLanes)
{
    editMeasure(1, [](MeasureBlock& b) { b.guitar2DisplayPitch.reset(); });
    model->loadMeasureIntoUpperStudio(1, fretboard);
    Uuid scroll = model->guitar2ScrollTrigger.get();
    model->enableRealtimeMeasureSync(fretboard);
    EXPECT_NE(model->guitar2ScrollTrigger.get(), scroll) << "the first write-back stores a display pitch";
    scroll = model->guitar2ScrollTrigger.get();
    model->editorRhythmSubdivisions.set(4);
    drainMainQueue();
    EXPECT_EQ(model->guitar2ScrollTrigger.get(), scroll);
    model->setEditorMelodyDisplayPitch(90);
    drainMainQueue();
    EXPECT_NE(model->guitar2ScrollTrigger.get(), scroll);
}

// Disable outside measure edit posts no status. Toggling sync off with a pass already queued makes
// that pass write nothing, and the snapshot is kept so a revert remains possible.
TEST_F(UpperStudioTest, DisableKeepsTheRevertPoint)
{
    model->statusMessage.set("before");
    model->disableRealtimeMeasureSync();
    EXPECT_EQ(model->statusMessage.get(), "before") << "outside measure edit nothing is reported";

    loadAndSync(1);
    model->editorRhythmSubdivisions.set(5);
    model->toggleRealtimeMeasureSync(fretboard); // off, with a pass already queued
    drainMainQueue();
    EXPECT_EQ(blockWrites, 0);
    EXPECT_TRUE(model->preSyncSnapshot.get().has_value());
    EXPECT_EQ(model->statusMessage.get(),
              "小節 2 のリアルタイム同期反映をOFFにしました（「同期前に戻す」で同期開始前の状態へ戻せます）");
}

// Revert restores the measure, the editors and the frets from the snapshot, clears the selection
// and takes the flags from the restored mutes. It leaves sync on and can be repeated.
TEST_F(UpperStudioTest, RevertRestoresMeasureEditorsAndFretboardAndCanBeRepeated)
{
    model->loadMeasureIntoUpperStudio(1, fretboard);
    const MeasureBlock before = measure(1);
    ASSERT_EQ(fretboard.frets.get(), before.guitarFrets);
    const auto editorNotes = model->editorPercussionNotes.get();
    model->enableRealtimeMeasureSync(fretboard);

    model->setEditorPercussionSubdivisions(16);
    model->toggleEditorPercussionNote(PercussionRole::high, 15);
    model->editorPercussionSelectedIds.set(idsOf(model->editorPercussionNotes.get()));
    model->handleUpperPartAuditionButtonTap(Part::melody, &fretboard); // mutes the melody
    fretboard.frets.set({3, 2, 0, 0, 0, 3});
    drainMainQueue();
    // The melody tap was written back as a mute, so the revert has an audition change to undo.
    ASSERT_TRUE(measure(1).isGuitar2Muted);

    for (int round = 0; round < 2; ++round) {
        blockWrites = 0;
        model->revertEditingMeasureToPreSync(fretboard);
        MeasureBlock reverted = measure(1);
        // The per-track events are rebuilt rather than restored, so they are left out of the
        // comparison and only checked to be non-empty.
        reverted.eventsByTrack = before.eventsByTrack;
        EXPECT_EQ(reverted, before);
        EXPECT_FALSE(measure(1).eventsByTrack.empty());
        EXPECT_EQ(fretboard.frets.get(), before.guitarFrets);
        EXPECT_EQ(model->editorPercussionNotes.get(), editorNotes);
        EXPECT_TRUE(model->editorPercussionSelectedIds.get().empty());
        EXPECT_TRUE(model->syncMelodyAuditionEnabled.get());
        EXPECT_TRUE(model->isRealtimeMeasureSyncEnabled.get());
        EXPECT_EQ(model->statusMessage.get(), "↩ 小節 2 を同期前の状態（" + before.chordName + "）へ戻しました");
        drainMainQueue();
        // Revert publishes once and queues no pass, even though it sets editor fields and flags.
        EXPECT_EQ(blockWrites, 1) << "the revert is one write, with no pass after it";
    }
    // Sync stays on after a revert, so later edits write back again.
    model->editorRhythmSubdivisions.set(3); // sync continues from the reverted state
    drainMainQueue();
    EXPECT_EQ(measure(1).rhythmSubdivisions, 3);
}

TEST_F(UpperStudioTest, RevertOfSnapshotWithoutSixFretsLeavesTheFretboard)
{
    // Without a snapshot, revert does nothing.
    model->revertEditingMeasureToPreSync(fretboard); // no snapshot
    EXPECT_EQ(blockWrites, 0);

    loadAndSync(0);
    auto snapshot = *model->preSyncSnapshot.get();
    // A snapshot whose frets are not six values restores the measure but leaves the fretboard's
    // current frets.
    snapshot.fretboardFrets = {0, 0, 0};
    model->preSyncSnapshot.set(snapshot);
    fretboard.frets.set({0, 2, 2, 1, 0, 0});
    drainMainQueue();
    model->revertEditingMeasureToPreSync(fretboard);
    EXPECT_EQ(fretboard.frets.get(), (std::vector<int>{0, 2, 2, 1, 0, 0}));
}

// The document comes from a fresh model with a changed editor field. Applying it ends measure
// edit: sync off, no index, no snapshot and no queued pass, and draining afterwards leaves the
// applied blocks unchanged.
TEST_F(UpperStudioTest, NoWriteBackWhileADocumentIsApplied)
{
    auto source = std::make_unique<TimelineModel>();
    FretboardModel sourceFretboard;
    source->editorRhythmSubdivisions.set(11);
    const ProjectDocument document =
        ProjectManager::shared().exportDocument(*source, sourceFretboard, MIDIManager::shared(), std::string("Doc"));

    loadAndSync(1);
    ProjectManager::shared().applyDocument(document, *model, fretboard, MIDIManager::shared());
    EXPECT_FALSE(model->pendingRealtimeSyncScheduled);
    EXPECT_FALSE(model->isRealtimeMeasureSyncEnabled.get());
    EXPECT_FALSE(model->editingMeasureIndex.get().has_value());
    EXPECT_FALSE(model->preSyncSnapshot.get().has_value());
    const MeasureList applied = model->blocks.get();
    drainMainQueue();
    EXPECT_TRUE(model->blocks.get() == applied);
}

// ---- Undo and redo ----

TEST_F(UpperStudioTest, EnablingSyncCommitsAWaitingChangeAsItsOwnUndoStep)
{
    // A change still waiting to be committed is committed as its own undo entry before enable
    // writes. The write-back becomes a second entry once history settles.
    model->loadMeasureIntoUpperStudio(1, fretboard);
    settleHistory();
    model->editorRhythmSubdivisions.set(6); // waits for its commit
    fretboard.frets.set({0, 2, 2, 1, 0, 0});
    const MeasureBlock before = measure(1);
    const auto undoBefore = model->undoCount.get();
    model->enableRealtimeMeasureSync(fretboard);
    EXPECT_EQ(model->undoCount.get(), undoBefore + 1) << "the waiting change is committed first";
    settleHistory();
    EXPECT_EQ(model->undoCount.get(), undoBefore + 2);

    // One undo removes only the write-back: the measure returns to its pre-sync state, the editor
    // keeps 6 and sync stays on.
    model->undo();
    EXPECT_EQ(measure(1), before) << "one undo returns to the state before sync";
    EXPECT_EQ(model->editorRhythmSubdivisions.get(), 6);
    EXPECT_TRUE(model->isRealtimeMeasureSyncEnabled.get());
    drainMainQueue();
    EXPECT_EQ(measure(1), before) << "undo does not write back";
}

// Undo and redo take the audition flags from the restored measure's mutes, queue no pass and keep
// the edited index.
TEST_F(UpperStudioTest, UndoWhileSyncedTakesTheFlagsFromTheRestoredMeasure)
{
    loadAndSync(2);
    settleHistory();
    model->handleUpperPartAuditionButtonTap(Part::rhythm, &fretboard);
    drainMainQueue();
    ASSERT_TRUE(measure(2).isRhythmMuted);
    settleHistory();
    model->undo();
    EXPECT_FALSE(measure(2).isRhythmMuted);
    EXPECT_TRUE(model->syncRhythmAuditionEnabled.get());
    EXPECT_FALSE(model->pendingRealtimeSyncScheduled);
    model->redo();
    EXPECT_TRUE(measure(2).isRhythmMuted);
    EXPECT_FALSE(model->syncRhythmAuditionEnabled.get());
    EXPECT_EQ(model->editingMeasureIndex.get(), std::optional<std::int64_t>(2));
}

// The revert is a single undo entry, so one undo brings back the synced measure and the editor
// value 7.
TEST_F(UpperStudioTest, RevertIsOneUndoableChange)
{
    loadAndSync(0);
    model->editorPercussionSubdivisions.set(7);
    drainMainQueue();
    settleHistory();
    const MeasureBlock synced = measure(0);
    model->revertEditingMeasureToPreSync(fretboard);
    settleHistory();
    model->undo();
    EXPECT_EQ(measure(0), synced);
    EXPECT_EQ(model->editorPercussionSubdivisions.get(), 7);
}

// ---- Audition switches ----

TEST_F(UpperStudioTest, PartButtonWithoutSyncTogglesThePreview)
{
    model->handleUpperPartAuditionButtonTap(Part::percussion, nullptr);
    EXPECT_EQ(previews(), (std::array<bool, 3>{false, false, true}));
    model->handleUpperPartAuditionButtonTap(Part::percussion, nullptr);
    EXPECT_EQ(previews(), (std::array<bool, 3>{false, false, false}));

    // A model with no bound fretboard cannot start the rhythm preview, while the fixture's model
    // uses its bound fretboard when given null.
    auto unbound = std::make_unique<TimelineModel>();
    unbound->handleUpperPartAuditionButtonTap(Part::rhythm, nullptr);
    EXPECT_EQ(previews(), (std::array<bool, 3>{false, false, false})) << "no fretboard: the rhythm guitar stays silent";
    model->handleUpperPartAuditionButtonTap(Part::rhythm, nullptr); // the bound fretboard serves
    EXPECT_EQ(previews(), (std::array<bool, 3>{false, true, false}));
    EXPECT_EQ(flags(), (std::array<bool, 3>{true, true, true}));
    engine->stopAll();
}

// With sync on and no preview running, a tap only flips the flag, which is then written back as a
// mute.
TEST_F(UpperStudioTest, PartButtonWithSyncFlipsTheFlagOrFollowsThePreview)
{
    loadAndSync(1);
    model->handleUpperPartAuditionButtonTap(Part::rhythm, &fretboard); // no preview: flag only
    EXPECT_EQ(flags(), (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(previews(), (std::array<bool, 3>{false, false, false}));
    drainMainQueue();
    EXPECT_TRUE(measure(1).isRhythmMuted);

    // While some preview runs, a tap toggles that part's preview, and its flag follows whether the
    // part is now playing.
    engine->startMelody(*model);
    model->handleUpperPartAuditionButtonTap(Part::percussion, &fretboard); // starts it, audible
    EXPECT_EQ(previews(), (std::array<bool, 3>{true, false, true}));
    EXPECT_TRUE(model->syncPercussionAuditionEnabled.get());
    model->handleUpperPartAuditionButtonTap(Part::melody, &fretboard); // stops it, muted
    EXPECT_EQ(previews(), (std::array<bool, 3>{false, false, true}));
    EXPECT_FALSE(model->syncMelodyAuditionEnabled.get());
    drainMainQueue();
    EXPECT_TRUE(measure(1).isGuitar2Muted);
    engine->stopAll();

    // While the song plays, a tap flips the flag only and starts no preview.
    playFromMeasure(0); // playing: flags only, no preview
    model->handleUpperPartAuditionButtonTap(Part::melody, &fretboard);
    EXPECT_TRUE(model->syncMelodyAuditionEnabled.get());
    EXPECT_EQ(previews(), (std::array<bool, 3>{false, false, false}));
}

// Track 2 is the rhythm part and track 3 the percussion part. Muting a part of the synced measure
// updates its flag; if any preview runs, that part's preview stops or restarts. A mute in another
// measure affects neither.
TEST_F(UpperStudioTest, MutingAPartOfTheSyncedMeasureStopsAndStartsItsPreview)
{
    loadAndSync(1);
    model->toggleMeasureTrackMute(1, 2); // no preview runs: the flag only
    EXPECT_EQ(flags(), (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(previews(), (std::array<bool, 3>{false, false, false}));
    model->toggleMeasureTrackMute(1, 2);

    engine->startAllUpper(*model, &fretboard);
    model->toggleMeasureTrackMute(1, 3);
    EXPECT_EQ(flags(), (std::array<bool, 3>{true, true, false}));
    EXPECT_EQ(previews(), (std::array<bool, 3>{true, true, false}));
    model->toggleMeasureTrackMute(1, 2);
    EXPECT_EQ(previews(), (std::array<bool, 3>{true, false, false}));
    model->toggleMeasureTrackMute(1, 3); // unmuted: plays again
    EXPECT_EQ(flags(), (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(previews(), (std::array<bool, 3>{true, false, true}));
    model->toggleMeasureTrackMute(1, 2); // the rhythm preview with the bound fretboard
    EXPECT_EQ(previews(), (std::array<bool, 3>{true, true, true}));

    model->toggleMeasureTrackMute(2, 1); // another measure: the preview stays
    EXPECT_EQ(previews(), (std::array<bool, 3>{true, true, true}));
    engine->stopAll();
}

// Without sync, the button starts all previews or stops them all. With sync on, all flags off
// turns every flag on and previews all parts. A running preview makes the button stop it,
// otherwise only the parts whose flags are on are previewed.
TEST_F(UpperStudioTest, AllPartsButton)
{
    model->handleUpperAllPartsAuditionButtonTap(fretboard); // no sync: start all
    EXPECT_EQ(previews(), (std::array<bool, 3>{true, true, true}));
    model->handleUpperAllPartsAuditionButtonTap(fretboard);
    EXPECT_EQ(previews(), (std::array<bool, 3>{false, false, false}));

    loadAndSync(1);
    model->syncMelodyAuditionEnabled.set(false);
    model->syncRhythmAuditionEnabled.set(false);
    model->syncPercussionAuditionEnabled.set(false);
    model->handleUpperAllPartsAuditionButtonTap(fretboard); // all off: all on, all previewed
    EXPECT_EQ(flags(), (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(previews(), (std::array<bool, 3>{true, true, true}));
    model->handleUpperAllPartsAuditionButtonTap(fretboard); // a preview runs: stop
    EXPECT_EQ(previews(), (std::array<bool, 3>{false, false, false}));
    model->syncRhythmAuditionEnabled.set(false);
    model->handleUpperAllPartsAuditionButtonTap(fretboard); // only the audible parts
    EXPECT_EQ(previews(), (std::array<bool, 3>{true, false, true}));
    engine->stopAll();

    // While the song plays, the button turns every flag on unless all are already on, in which
    // case it turns them all off, and it starts no preview.
    playFromMeasure(0);
    model->handleUpperAllPartsAuditionButtonTap(fretboard); // (on, off, on) → all on
    EXPECT_EQ(flags(), (std::array<bool, 3>{true, true, true}));
    model->handleUpperAllPartsAuditionButtonTap(fretboard); // all on → all off
    EXPECT_EQ(flags(), (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(previews(), (std::array<bool, 3>{false, false, false}));
}

// ---- While the song plays ----

TEST_F(UpperStudioTest, SwitchingAPartOffInsideThePlayingMeasureSilencesOnlyThatPart)
{
    loadAndSync(0);
    playFromMeasure(0);
    ASSERT_GT(soundingOf(3), 0);
    ASSERT_GT(soundingOf(0), 0);
    model->handleUpperPartAuditionButtonTap(Part::percussion, &fretboard);
    drainMainQueue();
    clock.runPending();
    EXPECT_EQ(soundingOf(3), 0);
    EXPECT_GT(soundingOf(0), 0) << "the other tracks sound on";
}

// With the playhead in measure 0 and measure 2 being edited, switching percussion off leaves the
// notes already sounding on track 3 unchanged.
TEST_F(UpperStudioTest, SwitchingAPartOffElsewhereLeavesThePlayingNotes)
{
    loadAndSync(2);
    playFromMeasure(0);
    const int sounding = soundingOf(3);
    ASSERT_GT(sounding, 0);
    model->handleUpperPartAuditionButtonTap(Part::percussion, &fretboard);
    drainMainQueue();
    clock.runPending();
    EXPECT_EQ(soundingOf(3), sounding);
}

// A revert of the measure under the playhead ends every sounding note, while a revert elsewhere
// does not. Each round stops playback and clears the recording before the next.
TEST_F(UpperStudioTest, RevertInsideThePlayingMeasureEndsEveryNote)
{
    for (const std::int64_t edited : {0, 2}) {
        loadAndSync(edited);
        playFromMeasure(0);
        ASSERT_GT(output.sounding(), 0);
        model->revertEditingMeasureToPreSync(fretboard);
        clock.runPending();
        if (edited == 0)
            EXPECT_EQ(output.sounding(), 0);
        else
            EXPECT_GT(output.sounding(), 0) << "the playhead is elsewhere";
        model->stop();
        output.clear();
    }
}

} // namespace
} // namespace quillaro::testing
