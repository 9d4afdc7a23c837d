/*
 * Tests the Sequencer against a ManualClock, so ticks happen only when a test advances the clock
 * and timings can be checked exactly. The fixture hands the sequencer lambdas that read blocks,
 * tracks and transport on every tick, so tests can change them mid-play and see the effect. One
 * last test runs on a SerialQueue's own thread with a real clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "model/Sequencer.h"
#include "RecordingSequencerOutput.h"
#include "platform/ManualClock.h"
#include "platform/SerialQueue.h"

namespace quillaro {
namespace {

using namespace std::chrono_literals;

Track makeTrack(std::uint8_t channel)
{
    return Track(Uuid::random(), "t", channel, 1, false, InternalInstrument::gutGuitar, 0.85f,
                 std::nullopt, "#FFFFFF", "guitars");
}

// Four 4-beat measures; measure m holds a quarter note on every beat
// (note 60 + 4m + beat, 0.9 beat long) on one track.
std::shared_ptr<const SharedList<MeasureBlock>> quarterSong(const Track& track, int measures = 4)
{
    // Measure m, beat b holds note 60 + 4m + b: measure 2, beat 3 gives 71, and four measures give
    // notes 60 to 75.
    SharedList<MeasureBlock> list;
    for (int m = 0; m < measures; ++m) {
        MeasureBlock b{MeasureBlockInit{}};
        std::vector<NoteEvent> events;
        for (int beat = 0; beat < 4; ++beat)
            events.emplace_back(Uuid::random(), static_cast<std::uint8_t>(60 + 4 * m + beat), 100,
                                beat, 0.9);
        b.eventsByTrack[track.id] = events;
        list.push_back(b);
    }
    return std::make_shared<const SharedList<MeasureBlock>>(std::move(list));
}

class SequencerTest : public ::testing::Test {
protected:
    SequencerTest()
    {
        tracks = std::make_shared<const std::vector<Track>>(std::vector<Track>{makeTrack(1)});
        blocks = quarterSong(tracks->front());
        // Playing from the start; ticks do nothing while isPlaying is false.
        transport.isPlaying = true;
    }

    PlaybackSong song() const { return {blocks, tracks}; }

    ManualClock clock;
    RecordingSequencerOutput output{clock};
    std::shared_ptr<const std::vector<Track>> tracks;
    std::shared_ptr<const SharedList<MeasureBlock>> blocks;
    SequencerTransport transport;
    std::vector<std::uint64_t> ended;
    // Declared last, so the members its lambdas read exist before it; the end callback appends the
    // finished run id to ended.
    Sequencer sequencer{clock, output, [this] { return song(); }, [this] { return transport; },
                        [this](std::uint64_t id) { ended.push_back(id); }};
};

TEST_F(SequencerTest, NotesLeaveOnTheTickThatReachesThemWithTheirBeatTime)
{
    const auto anchor = sequencer.start(clock.seconds(), 0, 120);
    // At 120 bpm a beat is 0.5 s, so 4 s covers notes 60 to 67 of measures 0 and 1.
    clock.advance(4s); // beat 8
    const auto ons = output.ons();
    ASSERT_EQ(ons.size(), 8u);
    for (size_t i = 0; i < ons.size(); ++i) {
        const double beatTime = anchor.startWallTime + static_cast<double>(i) * 0.5;
        EXPECT_EQ(ons[i].note, static_cast<std::uint8_t>(60 + i));
        EXPECT_NEAR(ons[i].due, beatTime, 1e-9);
        EXPECT_GE(ons[i].sentAt, beatTime); // sent by the tick that passed it ...
        // 0.008 s is one tick.
        EXPECT_LE(ons[i].sentAt, beatTime + 0.008 + 1e-9); // ... within one tick
    }
}

TEST_F(SequencerTest, StopEndsEverySoundingNoteAndNoTickFollows)
{
    sequencer.start(clock.seconds(), 0, 120);
    // 1020 ms is beat 2.04: note 62 began at beat 2, and note 61 ended at beat 1.9.
    clock.advance(1020ms); // note 62 (beat 2) sounds
    EXPECT_EQ(output.sounding(), 1);
    sequencer.stop();
    EXPECT_EQ(output.sounding(), 0);
    const size_t count = output.messages().size();
    clock.advance(2s);
    EXPECT_EQ(output.messages().size(), count);
    // No pending timer shows that stop cancelled the tick.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(SequencerTest, EndOfSongReportsItsRunOnce)
{
    transport.loop.isLooping = false;
    const auto first = sequencer.start(clock.seconds(), 14, 120);
    // From beat 14 the song end at beat 16 lies 1 s ahead at 120 bpm; 1500 ms passes it.
    clock.advance(1500ms); // past beat 16
    ASSERT_EQ(ended, (std::vector<std::uint64_t>{first.runId}));
    clock.advance(1s);
    EXPECT_EQ(ended.size(), 1u);
    // A run started since then has another id: a stale end report can be told apart.
    sequencer.stop();
    const auto second = sequencer.start(clock.seconds(), 0, 120);
    EXPECT_NE(second.runId, first.runId);
    EXPECT_EQ(sequencer.currentRunId(), second.runId);
}

TEST_F(SequencerTest, StartDropsTheListWithoutNoteOffs)
{
    // play() starts after stop() has ended every note; a new run never sends
    // note-offs for notes of an old one.
    sequencer.start(clock.seconds(), 0, 120);
    // 100 ms is beat 0.2, so note 60 is still sounding.
    clock.advance(100ms);
    EXPECT_EQ(output.sounding(), 1);
    const size_t count = output.messages().size();
    sequencer.start(clock.seconds(), 8, 120);
    EXPECT_EQ(output.messages().size(), count);
    clock.advance(100ms);
    // Beat 8 is measure 2, beat 0: note 60 + 8 = 68.
    EXPECT_EQ(output.ons().back().note, 68);
}

TEST_F(SequencerTest, SectionLoopSetWhilePlayingTakesEffectAtTheNextTick)
{
    sequencer.start(clock.seconds(), 0, 120);
    clock.advance(1s); // beat 2
    transport.loop.isSectionLoopEnabled = true;
    transport.loop.loopStartMeasure = 0;
    transport.loop.loopEndMeasure = 0;
    // Notes 62 and 63 finish measure 0, then the loop returns to its start and plays 60 to 63
    // again.
    clock.advance(3s); // 6 more beats: 2..4, then 0..4
    std::vector<std::uint8_t> notes;
    for (const RecordedNote& m : output.ons())
        notes.push_back(m.note);
    EXPECT_EQ(notes, (std::vector<std::uint8_t>{60, 61, 62, 63, 60, 61, 62, 63}));
    EXPECT_LE(output.sounding(), 1);
}

TEST_F(SequencerTest, TempoChangeKeepsThePositionAndPlaysNoBurst)
{
    const auto anchor = sequencer.start(clock.seconds(), 0, 120);
    // 2.004 s at 0.5 s a beat is beat 4.008.
    clock.advance(2004ms); // beat 4.008
    const auto moved = sequencer.changeTempo(60);
    ASSERT_TRUE(moved.has_value());
    EXPECT_NEAR(moved->resumeBeat, 4.008, 1e-9);
    EXPECT_NEAR(moved->startWallTime, anchor.startWallTime + 2.004, 1e-9);
    const size_t before = output.ons().size();
    // At 60 bpm 8 ms advances 0.008 beat, and no note lies between 4.008 and 4.016.
    clock.advance(8ms);
    EXPECT_EQ(output.ons().size(), before) << "no note between beat 4.008 and 4.016";
    clock.advance(992ms); // one beat at 60 bpm: beat 5.008
    const auto ons = output.ons();
    ASSERT_EQ(ons.size(), before + 1);
    EXPECT_EQ(ons.back().note, 65);
    // Note 65 sits at beat 5, which is 0.992 beats and so 0.992 s after the new anchor.
    EXPECT_NEAR(ons.back().due, moved->startWallTime + 0.992, 1e-9);
}

TEST_F(SequencerTest, EditsPublishedWhilePlayingAreHeardAtTheNextTick)
{
    sequencer.start(clock.seconds(), 0, 120);
    clock.advance(1s);
    // The main thread publishes a new copy: measure 1 now plays note 90 on beat 0.
    SharedList<MeasureBlock> edited = *blocks;
    edited.edit(1).eventsByTrack[tracks->front().id] = {
        NoteEvent(Uuid::random(), 90, 100, 0, 0.5)};
    // Replacing the pointer is enough: the song lambda reads blocks afresh on each tick.
    blocks = std::make_shared<const SharedList<MeasureBlock>>(std::move(edited));
    clock.advance(1500ms); // to beat 5
    // Beat 4 now plays 90 in place of 64, and beat 5 has no note, so 90 is the last note-on.
    EXPECT_EQ(output.ons().back().note, 90);
}

TEST_F(SequencerTest, NotPlayingTicksDoNothing)
{
    transport.isPlaying = false;
    sequencer.start(clock.seconds(), 0, 120);
    clock.advance(1s);
    EXPECT_TRUE(output.messages().empty());
}

TEST(SequencerOnSerialQueue, PlaysOnItsOwnThreadAndStopsCleanly)
{
    SerialQueue queue("test.sequencer");
    RecordingSequencerOutput output(queue.clock());
    const Track track = makeTrack(1);
    auto tracks = std::make_shared<const std::vector<Track>>(std::vector<Track>{track});
    auto blocks = quarterSong(track);
    SequencerTransport transport;
    transport.isPlaying = true;
    // nullptr as the end callback: this run reports no song end.
    Sequencer sequencer(
        queue, output, [&] { return PlaybackSong{blocks, tracks}; }, [&] { return transport; },
        nullptr);
    // 100 beats a second: the song loops within a second.
    sequencer.start(queue.clock().seconds(), 0, 6000);
    // About 300 ms on an idle machine; a loaded one may drop late ticks.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // More than the song's 16 notes means playback went past the end and began another pass.
    while (output.ons().size() <= 16u && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    sequencer.stop();
    EXPECT_GT(output.ons().size(), 16u);
    // Stop called from the test thread still ends every note that was sounding.
    EXPECT_EQ(output.sounding(), 0);
}

} // namespace
} // namespace quillaro
