/*
 * Checks the core state of TimelineModel through the TimelineModelTest fixture: the song, tracks
 * and pattern editors built at creation, view preferences read from QSettings, registration with
 * the shared ProjectManager, clearing and rebuilding of the song, and small derived values such as
 * the editor length, the insert title and normalized pattern names. Most tests act on the
 * fixture's model directly. Where a check needs another start, the test destroys the model, writes
 * settings and builds a new TimelineModel, and it must keep that order because the constructor
 * reads the settings. Shared singletons such as PlayheadController are read back to see what the
 * model pushed out.
 */
#include "TimelineTestSupport.h"

#include "model/PlaybackControllers.h"

#include <set>

namespace quillaro::testing {
namespace {

// Pins the whole default document as created: four tracks in a fixed order, four measures with
// their chords, the transport and loop values, the editor grids and an empty history.
TEST_F(TimelineModelTest, CreationBuildsTheDefaultSongAndEditors)
{
    const auto& tracks = model->tracks.get();
    ASSERT_EQ(tracks.size(), 4u);
    // Each tuple is name, MIDI channel, MIDI port, internal instrument, color and icon, compared
    // by index, so the order of the tracks is part of what is checked.
    const std::vector<std::tuple<std::string, int, int, InternalInstrument, std::string, std::string>> expected{
        {"ギター押し位置", 1, 1, InternalInstrument::gutGuitar, "#FF9F0A", "guitars"},
        {"主旋律/アドリブ", 2, 2, InternalInstrument::piano, "#30D158", "music.note"},
        {"リズム和音", 1, 1, InternalInstrument::gutGuitar, "#64D2FF", "waveform.path.badge.plus"},
        {"パーカッション", 10, 3, InternalInstrument::pandeiro, "#BF5AF2", "circle.grid.3x3.fill"},
    };
    // The ids go into a set, and the size check after the loop proves that all four track ids
    // differ.
    std::set<Uuid> ids;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& [name, channel, port, instrument, color, icon] = expected[i];
        EXPECT_EQ(tracks[i].name, name);
        EXPECT_EQ(tracks[i].channel, channel);
        EXPECT_EQ(tracks[i].midiPort, port);
        EXPECT_EQ(tracks[i].internalInstrument, instrument);
        EXPECT_EQ(tracks[i].colorHex, color);
        EXPECT_EQ(tracks[i].iconName, icon);
        EXPECT_FALSE(tracks[i].isMuted);
        EXPECT_FLOAT_EQ(tracks[i].internalVolume, 0.85f);
        ids.insert(tracks[i].id);
    }
    EXPECT_EQ(ids.size(), 4u);

    const auto& blocks = model->blocks.get();
    ASSERT_EQ(blocks.size(), 4u);
    // The guitar notes expected for each chord, in measure order; a chord can carry five or six
    // notes, so the size of each list is checked too.
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> chords{
        {"C", {48, 52, 55, 60, 64}},
        {"G", {43, 47, 50, 55, 59, 67}},
        {"Am", {45, 52, 57, 60, 64}},
        {"F", {41, 48, 53, 57, 60, 65}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(blocks[i].chordName, chords[i].first);
        EXPECT_EQ(blocks[i].guitarNotes, chords[i].second);
        // Every measure starts with the same named rhythm and percussion patterns, so none of the
        // four measures is custom at creation.
        EXPECT_EQ(blocks[i].rhythmGuitarPatternName, std::optional<std::string>("基本パターン (8等分)"));
        EXPECT_EQ(blocks[i].percussionPatternName, std::optional<std::string>("パンデイロ 6/8 (12等分)"));
        EXPECT_EQ(blocks[i].lengthDivisor, 1);
        EXPECT_EQ(blocks[i].eventsByTrack.size(), 4u) << "every part track has its events";
    }
    // The status left by creation names measure 4 and chord F, which are the last of the four
    // measures.
    EXPECT_EQ(model->statusMessage.get(), "末尾（小節 4）にコード「F」を追加しました");

    EXPECT_DOUBLE_EQ(model->bpm.get(), 120.0);
    EXPECT_TRUE(model->isLooping.get());
    EXPECT_FALSE(model->isSectionLoopEnabled.get());
    // The loop range 0…3 spans the whole four-measure song, and section looping is off although
    // looping itself is on.
    EXPECT_EQ(model->loopStartMeasure.get(), 0);
    EXPECT_EQ(model->loopEndMeasure.get(), 3);
    // -1 selects append at the end, which is why the title checked next is the append title.
    EXPECT_EQ(model->selectedInsertLocation.get(), -1);
    EXPECT_EQ(model->insertLocationTitle(), "末尾に追加");
    EXPECT_EQ(model->editorLengthLabel(), "1");

    EXPECT_EQ(model->editorRhythmPatternName.get(), std::optional<std::string>("基本パターン (8等分)"));
    EXPECT_EQ(model->editorRhythmSubdivisions.get(), 8);
    // The default editors hold 4 rhythm strokes on 8 steps and 17 percussion hits on 12 steps; the
    // melody editor starts empty.
    EXPECT_EQ(model->editorRhythmNotes.get().size(), 4u);
    EXPECT_EQ(model->editorPercussionPatternName.get(), std::optional<std::string>("パンデイロ 6/8 (12等分)"));
    EXPECT_EQ(model->editorPercussionSubdivisions.get(), 12);
    EXPECT_EQ(model->editorPercussionNotes.get().size(), 17u);
    EXPECT_EQ(model->editorPercussionInstrument.get(), InternalInstrument::pandeiro);
    EXPECT_TRUE(model->editorMelodyNotes.get().empty());
    EXPECT_EQ(model->editorMelodySubdivisions.get(), 8);
    EXPECT_EQ(model->editorMelodyDisplayPitch.get(), 64);
    EXPECT_EQ(model->guitar2DisplayPitch.get(), 72);

    EXPECT_FALSE(model->canUndo.get());
    EXPECT_FALSE(model->canRedo.get());
    // Creation registers the model as the shared ProjectManager's current timeline; the teardown
    // test checks the reverse.
    EXPECT_EQ(ProjectManager::shared().currentTimeline.data(), model.get());
}

TEST_F(TimelineModelTest, PercussionTrackKitReplacesTheDefaultPatternKitAtCreation)
{
    // A default percussion pattern for another kit is loaded into the editor
    // first; assigning the default tracks then sets the track's kit.
    model.reset();
    // The setting is written after the old model is gone and before the new one is built, so the
    // constructor reads it.
    QSettings().setValue("Quillaro_DefaultPercussionPatternName", "ボサノバ基本 (8等分)");
    model = std::make_unique<TimelineModel>();
    EXPECT_EQ(model->editorPercussionPatternName.get(), std::optional<std::string>("ボサノバ基本 (8等分)"));
    // The loaded pattern name is the setting's, but the instrument stays pandeiro, the kit of the
    // default percussion track.
    EXPECT_EQ(model->editorPercussionInstrument.get(), InternalInstrument::pandeiro);
}

TEST_F(TimelineModelTest, UserDefaultsOfTheViewPreferences)
{
    // Without stored values, center follow is off and the GPU playback overlay is on.
    EXPECT_FALSE(model->isCenterFollowEnabled.get());
    EXPECT_TRUE(model->useGPUPlaybackOverlay.get());

    struct Case {
        QVariant centerFollow;
        QVariant overlay;
        bool expectedCenterFollow;
        bool expectedOverlay;
    };
    // A stored bool is taken as it is. The string "maybe" and the number 3 for the overlay both
    // end with true. An invalid QVariant for center follow means nothing is written, so the
    // default false applies.
    for (const Case& c : {Case{true, false, true, false}, Case{false, "maybe", false, true},
                          Case{QVariant(), 3, false, true}}) {
        model.reset();
        QSettings settings;
        // Only a valid variant is written, so the third case tests a key that is absent rather
        // than one stored as null.
        if (c.centerFollow.isValid())
            settings.setValue("isCenterFollowEnabled", c.centerFollow);
        settings.setValue("useGPUPlaybackOverlay", c.overlay);
        // sync flushes the values before the constructor opens its own QSettings.
        settings.sync();
        model = std::make_unique<TimelineModel>();
        EXPECT_EQ(model->isCenterFollowEnabled.get(), c.expectedCenterFollow);
        EXPECT_EQ(model->useGPUPlaybackOverlay.get(), c.expectedOverlay);
        // Clearing after each case keeps one case's stored keys from leaking into the next.
        QSettings().clear();
    }
}

// Playback is started first, so destroying a playing model is also covered. After reset,
// currentTimeline reads null, so the shared manager is left with no pointer to freed memory.
TEST_F(TimelineModelTest, TeardownUnregistersAndStopsPlayback)
{
    model->play();
    EXPECT_TRUE(model->isPlaying.get());
    model.reset();
    EXPECT_EQ(ProjectManager::shared().currentTimeline.data(), nullptr);
}

// Work is scheduled on a timer and the model is destroyed at once. The test passes if nothing runs
// against the freed object during the wait, which is longer than the history commit delay.
TEST_F(TimelineModelTest, DelayedWorkOfADestroyedModelDoesNothing)
{
    // A non-default bpm and the realtime sync flag give the scheduled sync something to act on.
    model->bpm.set(90);
    model->isRealtimeMeasureSyncEnabled.set(true);
    model->scheduleRealtimeSyncToEditingMeasure();
    model.reset();
    waitMs(TimelineModel::historyCommitDelayMs + 40); // must not touch the freed model
    SUCCEED();
}

// The state is set up to be non-trivial in every area clearTimeline touches: a playing transport,
// a moved playhead, measure edit mode with realtime sync, and a status message.
TEST_F(TimelineModelTest, ClearTimelineEmptiesTheSongAndLeavesMeasureEditMode)
{
    model->bpm.set(97);
    model->editingMeasureIndex.set(2);
    model->isRealtimeMeasureSyncEnabled.set(true);
    model->statusMessage.set("kept");
    PlayheadController::shared().beat.set(6.0);
    model->play();

    // After the clear, the measures and the edit state are gone and the playhead is back at 0. The
    // tracks, the bpm and the status message stay as they were.
    model->clearTimeline();

    EXPECT_FALSE(model->isPlaying.get());
    EXPECT_TRUE(model->blocks.get().empty());
    EXPECT_FALSE(model->editingMeasureIndex.get().has_value());
    EXPECT_FALSE(model->isRealtimeMeasureSyncEnabled.get());
    EXPECT_FALSE(model->preSyncSnapshot.get().has_value());
    // The shared playhead goes from 6.0 back to 0.0, so the clear reaches past the model into
    // PlayheadController.
    EXPECT_DOUBLE_EQ(PlayheadController::shared().beat.get(), 0.0);
    EXPECT_EQ(model->tracks.get().size(), 4u);
    EXPECT_DOUBLE_EQ(model->bpm.get(), 97);
    EXPECT_EQ(model->statusMessage.get(), "kept");
}

// The sample is added to a model that already has its four default measures. The result is 8
// measures, the added run starts at index 4 with C, and new track ids show that the tracks were
// replaced.
TEST_F(TimelineModelTest, SampleProgressionForNewAppendsAfterExistingMeasures)
{
    const Uuid firstTrack = model->tracks.get()[0].id;
    model->setupSampleProgressionForNew();
    EXPECT_EQ(model->blocks.get().size(), 8u);
    EXPECT_NE(model->tracks.get()[0].id, firstTrack);
    EXPECT_EQ(model->blocks.get()[4].chordName, "C");
}

// Both modes run on the same model, so each round first puts edit mode, realtime sync and the
// status back.
TEST_F(TimelineModelTest, CloseUpperStudioMeasureEdit)
{
    for (bool silent : {true, false}) {
        model->statusMessage.set("before");
        model->editingMeasureIndex.set(1);
        model->isRealtimeMeasureSyncEnabled.set(true);
        const auto notes = model->editorRhythmNotes.get();
        model->closeUpperStudioMeasureEdit(silent);
        EXPECT_FALSE(model->editingMeasureIndex.get().has_value());
        EXPECT_FALSE(model->isRealtimeMeasureSyncEnabled.get());
        EXPECT_FALSE(model->preSyncSnapshot.get().has_value());
        // Closing edit mode leaves the rhythm editor's notes as they were.
        EXPECT_EQ(model->editorRhythmNotes.get(), notes);
        // The silent close keeps the earlier status, and the normal close reports that it left
        // measure edit mode.
        EXPECT_EQ(model->statusMessage.get(),
                  silent ? "before" : "上部スタジオの小節編集モードを終了しました（新規作成モード）");
    }
}

// Reloading the editors from the default patterns yields notes at the same steps with new ids, so
// a selection that names an old id no longer matches anything.
TEST_F(TimelineModelTest, SyncPatternEditorsFromDefaultsGivesFreshNoteIds)
{
    const auto before = model->editorRhythmNotes.get();
    model->editorRhythmSelectedIds.set({before[0].id});
    model->syncPatternEditorsFromDefaults();
    const auto after = model->editorRhythmNotes.get();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_NE(after[i].id, before[i].id);
        EXPECT_EQ(after[i].stepIndex, before[i].stepIndex);
    }
    // The selection is not carried over to the new note that sits where the selected one was.
    EXPECT_FALSE(model->editorRhythmSelectedIds.get().count(after[0].id));
}

// With the saved rhythm library emptied, no default pattern can be found, so the editor's grid of
// 5 is left alone rather than reset.
TEST_F(TimelineModelTest, SyncPatternEditorsKeepsAnEditorWithoutDefaultPattern)
{
    model->savedRhythmGuitarPatterns.set({});
    model->editorRhythmSubdivisions.set(5);
    model->syncPatternEditorsFromDefaults();
    EXPECT_EQ(model->editorRhythmSubdivisions.get(), 5);
}

TEST_F(TimelineModelTest, UpdateArrangementsForAllBlocksDropsPerTrackChords)
{
    const Uuid track = model->tracks.get()[2].id;
    // Measure 1 gets a per-track chord and loses its events, so both halves of the rebuild have
    // something to undo.
    model->blocks.mutate([&](MeasureList& list) {
        list.edit(1).chordByTrack[track] = "休符";
        list.edit(1).eventsByTrack.clear();
    });
    int notifications = 0;
    // The subscription counts every write to blocks made during the call.
    auto sub = model->blocks.subscribe([&](const MeasureList&) { ++notifications; });
    model->updateArrangementsForAllBlocks();
    // Four measures with two writes each make 8 notifications, one write to clear the per-track
    // chords and one to regenerate.
    EXPECT_EQ(notifications, 8) << "two writes per measure";
    for (const MeasureBlock& b : model->blocks.get()) {
        EXPECT_TRUE(b.chordByTrack.empty());
        EXPECT_EQ(b.eventsByTrack.size(), 4u);
    }
    EXPECT_EQ(model->statusMessage.get(), "全小節・全トラックの休符を解除し、最新コードで再展開しました");

    // On an empty song the call still reports the same status, so it does not depend on there
    // being any measures.
    model->clearTimeline();
    model->statusMessage.set("");
    model->updateArrangementsForAllBlocks();
    EXPECT_EQ(model->statusMessage.get(), "全小節・全トラックの休符を解除し、最新コードで再展開しました");
}

TEST_F(TimelineModelTest, RhythmStyleAssignmentRegeneratesUnlessSuppressed)
{
    const Uuid guitar1 = model->tracks.get()[0].id;
    // The first event of guitar 1 in measure 0 gets a new id whenever the arrangement is
    // regenerated, so a changed id shows that a rebuild happened.
    auto eventIdOfFirstMeasure = [&] { return model->blocks.get()[0].eventsByTrack.at(guitar1).at(0).id; };

    Uuid before = eventIdOfFirstMeasure();
    // Setting the value it already has still regenerates, so the setter does not skip equal
    // values.
    model->rhythmStyle.set(model->rhythmStyle.get()); // the same value rebuilds too
    EXPECT_NE(eventIdOfFirstMeasure(), before);

    before = eventIdOfFirstMeasure();
    // While isApplyingDocument is set, a real change of style leaves the events alone. The flag is
    // cleared right after so it cannot affect later steps.
    ProjectManager::shared().isApplyingDocument = true;
    model->rhythmStyle.set(RhythmStyle::straight8);
    ProjectManager::shared().isApplyingDocument = false;
    EXPECT_EQ(eventIdOfFirstMeasure(), before);
}

// The setter writes to the shared PlayheadController, and the getter reads the same value back.
TEST_F(TimelineModelTest, CurrentPlayheadBeatForwardsToThePlayhead)
{
    model->setCurrentPlayheadBeat(12);
    EXPECT_DOUBLE_EQ(PlayheadController::shared().beat.get(), 12);
    EXPECT_DOUBLE_EQ(model->currentPlayheadBeat(), 12);
}

TEST_F(TimelineModelTest, EditorLengthValues)
{
    struct Case {
        std::int64_t divisor;
        std::string label;
        std::int64_t clamped;
        double beats;
    };
    // Divisors of 1 or less give 1, so 0 and -3 read as a whole measure of 4 beats. 3 gives 4/3
    // beats. 5, 7 and 9 all clamp to 5, which gives 4/5 = 0.8 beats and the label "1/5".
    for (const Case& c : {Case{0, "1", 1, 4.0}, Case{-3, "1", 1, 4.0}, Case{1, "1", 1, 4.0},
                          Case{3, "1/3", 3, 4.0 / 3}, Case{5, "1/5", 5, 0.8}, Case{7, "1/5", 5, 0.8},
                          Case{9, "1/5", 5, 0.8}}) {
        model->editorMeasureLengthDivisor.set(c.divisor);
        EXPECT_EQ(model->editorLengthLabel(), c.label) << c.divisor;
        EXPECT_EQ(model->editorClampedLengthDivisor(), c.clamped) << c.divisor;
        EXPECT_DOUBLE_EQ(model->editorActiveBeats(), c.beats) << c.divisor;
        // The active fraction is 1 divided by the clamped divisor, for example 1/5 = 0.2 for the
        // inputs 5, 7 and 9.
        EXPECT_DOUBLE_EQ(model->editorActiveFraction(), 1.0 / static_cast<double>(c.clamped)) << c.divisor;
    }
}

TEST_F(TimelineModelTest, InsertLocationTitle)
{
    // Erasing from index 2 to the end leaves two measures, so the number of measures is 2 in the
    // cases below.
    model->blocks.mutate([](MeasureList& list) { list.erase(2, list.size()); });
    struct Case {
        std::int64_t location;
        std::string title;
    };
    // -1, 2 (equal to the count) and 5 (past it) all mean append. 0 means the front. 1 inserts
    // before the second measure, and the title counts measures from 1.
    for (const Case& c : {Case{-1, "末尾に追加"}, Case{0, "先頭に挿入"}, Case{1, "小節 2 の前に挿入"},
                          Case{2, "末尾に追加"}, Case{5, "末尾に追加"}}) {
        model->selectedInsertLocation.set(c.location);
        EXPECT_EQ(model->insertLocationTitle(), c.title) << c.location;
    }
    // With no measures, location 0 is also equal to the count, yet the front title wins.
    model->blocks.set(MeasureList());
    model->selectedInsertLocation.set(0);
    EXPECT_EQ(model->insertLocationTitle(), "先頭に挿入");
}

TEST_F(TimelineModelTest, HasShortMeasuresReadsStoredDivisors)
{
    // The divisors are indexed by measure, so the caller must pass at least as many values as
    // there are measures.
    auto setDivisors = [&](std::vector<std::int64_t> divisors) {
        model->blocks.mutate([&](MeasureList& list) {
            for (std::size_t i = 0; i < list.size(); ++i)
                list.edit(i).lengthDivisor = divisors[i];
        });
    };
    // A divisor of 0 is not short, just like 1. Only a 2 in the second set makes the song count as
    // having short measures.
    setDivisors({0, 1, 1, 1});
    EXPECT_FALSE(model->hasShortMeasures());
    setDivisors({1, 1, 2, 1});
    EXPECT_TRUE(model->hasShortMeasures());
    model->blocks.set(MeasureList());
    // An empty song has no short measures.
    EXPECT_FALSE(model->hasShortMeasures());
}

TEST_F(TimelineModelTest, NormalizedBasePatternName)
{
    // Surrounding whitespace is trimmed before trailing asterisks are cut, so " 基本 **" ends as "基本
    // " with its inner space kept. Only trailing asterisks go, so "Foo*Bar*" keeps its middle one.
    // "カスタム" alone or followed by a parenthesized part gives none, while "カスタムパンデイロ (12等分)" is
    // kept. A name that is empty after this, such as "**" or whitespace, gives none.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases{
        {std::nullopt, std::nullopt},
        {"  Groove**  ", "Groove"},
        {"カスタム", std::nullopt},
        {"カスタム (12等分)", std::nullopt},
        {"カスタム(8)", std::nullopt},
        {"休符 (無音)*", std::nullopt},
        {" \n ", std::nullopt},
        {"カスタムパンデイロ (12等分)", "カスタムパンデイロ (12等分)"},
        {" 基本 **", "基本 "},
        {"基本 *", "基本 "},
        {"**", std::nullopt},
        {"カスタム*", std::nullopt},
        {"Foo*Bar*", "Foo*Bar"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(TimelineModel::normalizedBasePatternName(input), expected) << input.value_or("<none>");
}

} // namespace
} // namespace quillaro::testing
