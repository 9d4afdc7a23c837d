/*
 * Checks what TimelineModel's observers do after a change: the playback copies from
 * takePlaybackBlocks and takePlaybackTracks, including shared unchanged measures, copies that hold
 * still while held, and whole states on another thread. It also checks that the percussion track's
 * kit is followed into the editor and the events, that the blocks observer feeds the shared scroll
 * and visible-range controllers, and that the transport and editor snapshots read by other queues
 * are correct. Each test changes the model through mutate or set and then reads the copies or the
 * shared controllers.
 */
#include "TimelineTestSupport.h"

#include "model/PlaybackControllers.h"

#include <atomic>
#include <thread>

namespace quillaro::testing {
namespace {

// The copy taken before the change keeps the old muted flag, while a copy taken after it equals
// the list.
TEST_F(TimelineModelTest, PlaybackCopiesFollowEveryChangeAndShareMeasures)
{
    auto blocks = model->takePlaybackBlocks();
    EXPECT_EQ(*blocks, model->blocks.get());
    // Only measure 2 changes, so measure 0 can stay shared between the copies.
    model->blocks.mutate([](MeasureList& list) { list.edit(2).isRhythmMuted = true; });
    auto after = model->takePlaybackBlocks();
    EXPECT_EQ(*after, model->blocks.get());
    EXPECT_FALSE((*blocks)[2].isRhythmMuted) << "an earlier copy keeps its value";
    // Measure 0 is shared both with the live list and with the earlier copy, so unchanged measures
    // are not duplicated per copy.
    EXPECT_TRUE(after->sharesElement(0, model->blocks.get(), 0));
    EXPECT_TRUE(after->sharesElement(0, *blocks, 0)) << "unchanged measures are shared";

    // The tracks copy follows a track change in the same way.
    model->tracks.mutate([](auto& list) { list[1].isMuted = true; });
    EXPECT_EQ(*model->takePlaybackTracks(), model->tracks.get());
}

// Copies are reused once no reader holds them: a copy still held never
// changes, and the latest copy always equals the list, also across changes of
// length.
TEST_F(TimelineModelTest, PlaybackCopiesStillHeldAreNeverReused)
{
    // The held copy's values are saved as a plain vector so any later change to the held copy
    // would show.
    const auto held = model->takePlaybackBlocks();
    const std::vector<MeasureBlock> heldValues = held->toVector();
    // The edits change a measure in place, grow, shrink, empty and refill the list, so copies of
    // several lengths are made and given up.
    const std::vector<std::function<void(MeasureList&)>> edits{
        [](MeasureList& list) { list.edit(list.size() - 1).chordName = "Dm"; },
        [](MeasureList& list) { list.push_back(list[0]); },
        [](MeasureList& list) { list.edit(0).isGuitar2Muted = true; },
        [](MeasureList& list) { list.erase(0, 1); },
        [](MeasureList& list) { list.edit(0).lengthDivisor = 2; },
        [](MeasureList& list) { list.clear(); },
        [](MeasureList& list) { list.push_back(MeasureBlock(MeasureBlockInit{})); },
        [](MeasureList& list) { list.push_back(MeasureBlock(MeasureBlockInit{})); },
    };
    // The second round repeats the edits, so copies given up in the first round are there to be
    // reused while `held` is still held.
    for (std::size_t round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < edits.size(); ++i) {
            model->blocks.mutate(edits[i]);
            // After each edit the newest copy equals the list, and the held copy still equals what
            // was saved.
            EXPECT_EQ(*model->takePlaybackBlocks(), model->blocks.get()) << round << " " << i;
            EXPECT_EQ(held->toVector(), heldValues) << round << " " << i;
        }
    }
}

// A reader on another thread (as the sequencer) only ever sees whole states.
TEST_F(TimelineModelTest, PlaybackCopiesReadOnAnotherThreadAreWholeStates)
{
    // Each call renames every measure in one mutate, so each state it publishes carries a single
    // chord name.
    const auto nameAll = [this](const std::string& name) {
        model->blocks.mutate([&](MeasureList& list) {
            for (std::size_t i = 0; i < list.size(); ++i)
                list.edit(i).chordName = name;
        });
    };
    // Every published state has one chord name throughout, from the start on.
    nameAll("C");
    // Both flags are atomics because the reader thread and the writing thread share them.
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // A copy is counted as torn when any of its measures has a name other than its first measure,
    // which would mean two states were mixed.
    std::thread reader([&] {
        while (!done) {
            const auto copy = model->takePlaybackBlocks();
            for (const MeasureBlock& block : *copy)
                if (block.chordName != copy->front().chordName)
                    ++torn;
        }
    });
    // 400 states with distinct names are published while the reader runs.
    for (int k = 0; k < 400; ++k)
        nameAll("C" + std::to_string(k));
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    // Once the reader has joined, the latest copy equals the list.
    EXPECT_EQ(*model->takePlaybackBlocks(), model->blocks.get());
}

TEST_F(TimelineModelTest, PercussionTrackKitIsFollowed)
{
    const Uuid percussionTrack = model->tracks.get()[3].id;
    // The per-measure kit is cleared so the measures fall back to the kit of the percussion track.
    model->blocks.mutate([](MeasureList& list) {
        for (std::size_t i = 0; i < list.size(); ++i)
            list.edit(i).percussionInstrument.reset();
    });
    const auto noteOfFirstHit = [&] {
        return model->blocks.get()[0].eventsByTrack.at(percussionTrack).at(0).note;
    };
    // Switching track 3 to conga/shaker moves the editor's kit along and regenerates the events,
    // so the first hit is that kit's high note.
    model->tracks.mutate([](auto& list) { list[3].internalInstrument = InternalInstrument::congaShaker; });
    EXPECT_EQ(model->editorPercussionInstrument.get(), InternalInstrument::congaShaker);
    EXPECT_EQ(noteOfFirstHit(), percussionNote(InternalInstrument::congaShaker, PercussionRole::high));

    // Piano is not a kit: the editor keeps conga/shaker, while the events fall back to the
    // pandeiro high note.
    model->tracks.mutate([](auto& list) { list[3].internalInstrument = InternalInstrument::piano; });
    EXPECT_EQ(model->editorPercussionInstrument.get(), InternalInstrument::congaShaker) << "not a kit: unchanged";
    EXPECT_EQ(noteOfFirstHit(), percussionNote(InternalInstrument::pandeiro, PercussionRole::high));
}

TEST_F(TimelineModelTest, TrackChangesOtherThanTheKitRebuildNothing)
{
    int blockWrites = 0;
    // The subscription counts every write to blocks during the track change that follows.
    auto sub = model->blocks.subscribe([&](const MeasureList&) { ++blockWrites; });
    model->tracks.mutate([](auto& list) {
        list[0].isMuted = true;
        list[3].internalVolume = 0.5f;
    });
    EXPECT_EQ(blockWrites, 0);
}

// A kit change made while a document is applied is stored in the tracks and in their playback
// copy, but the editor's kit does not follow it.
TEST_F(TimelineModelTest, KitChangeDuringRestoreOrDocumentLoadIsNotFollowed)
{
    ProjectManager::shared().isApplyingDocument = true;
    model->tracks.mutate([](auto& list) { list[3].internalInstrument = InternalInstrument::cajonKit; });
    ProjectManager::shared().isApplyingDocument = false;
    EXPECT_EQ(model->editorPercussionInstrument.get(), InternalInstrument::pandeiro);
    EXPECT_EQ(model->takePlaybackTracks()->at(3).internalInstrument, InternalInstrument::cajonKit);

    // The snapshot is reset so that the next change is recorded as a step from the cajon state.
    model->resetHistorySnapshot();
    model->tracks.mutate([](auto& list) { list[3].internalInstrument = InternalInstrument::bongoTambourine; });
    EXPECT_EQ(model->editorPercussionInstrument.get(), InternalInstrument::bongoTambourine);
    // settleHistory lets the pending history commit happen before undo runs.
    settleHistory();
    model->undo();
    EXPECT_EQ(model->tracks.get()[3].internalInstrument, InternalInstrument::cajonKit);
    EXPECT_EQ(model->editorPercussionInstrument.get(), InternalInstrument::pandeiro)
        << "the restore takes the snapshot's own editor kit; the track's kit is not followed";
}

// The scroll offset and viewport width are set before the mutate because the observer reads them
// when it runs.
TEST_F(TimelineModelTest, BlocksObserverUpdatesTheScrollHintAndVisibleRange)
{
    auto& scroll = TimelineScrollController::shared();
    scroll.scrollOffsetX = 0;
    scroll.viewportWidth = 200;
    model->blocks.mutate([](MeasureList& list) { list.erase(2, 4); });
    // After the erase and also after the list is emptied, the hint reads 4, and the visible range
    // is 0…3.
    EXPECT_EQ(scroll.totalMeasuresHint, 4);
    EXPECT_EQ(TimelineVisibleRangeController::shared().visibleStart, 0);
    EXPECT_EQ(TimelineVisibleRangeController::shared().visibleEnd, 3);
    model->blocks.set(MeasureList());
    EXPECT_EQ(scroll.totalMeasuresHint, 4);
    // The width goes back to 800 so later tests start from that viewport.
    scroll.viewportWidth = 800;
}

// Three fixed inputs pin computeVisibleMeasureRange. The last yields a range whose start and end
// are both 3.
TEST(VisibleMeasureRange, Examples)
{
    EXPECT_EQ(computeVisibleMeasureRange(12828, 1000, 100, 228, 252), (VisibleMeasureRange{48, 56}));
    EXPECT_EQ(computeVisibleMeasureRange(0, 200, 100, 228, 252), (VisibleMeasureRange{0, 3}));
    EXPECT_EQ(computeVisibleMeasureRange(1e6, 800, 4, 228, 252), (VisibleMeasureRange{3, 3}));
}

// transportState and previewEditorState return copies that other queues read, taken from the
// model's values at the moment of the call.
TEST_F(TimelineModelTest, OtherQueuesReadWholeCopiesOfTransportAndEditors)
{
    model->bpm.set(133);
    model->isSectionLoopEnabled.set(true);
    model->loopEndMeasure.set(2);
    // The transport copy carries the bpm and the loop settings set just before.
    const auto transport = model->transportState();
    EXPECT_DOUBLE_EQ(transport->bpm, 133);
    EXPECT_TRUE(transport->isSectionLoopEnabled);
    EXPECT_EQ(transport->loopEndMeasure, 2);

    model->editorPercussionInstrument.set(InternalInstrument::cajonKit);
    model->editorMeasureLengthDivisor.set(3);
    // The editor copy carries the bpm as well as the editor values, so a preview needs only this
    // one copy.
    const auto editors = model->previewEditorState();
    EXPECT_EQ(editors->editorPercussionInstrument, InternalInstrument::cajonKit);
    EXPECT_EQ(editors->editorMeasureLengthDivisor, 3);
    EXPECT_EQ(editors->editorRhythmNotes, model->editorRhythmNotes.get());
    EXPECT_DOUBLE_EQ(editors->bpm, 133);
}

} // namespace
} // namespace quillaro::testing
