/*
 * Tests the timeline model's transport: play, stop, seek, tempo and loop changes, the display
 * timer, overlay snapshot refreshes and scrolling. The fixture gives the model a manual clock and
 * a recording sequencer output, so the sequencer ticks only when the test advances the time. Each
 * note it sends is recorded with its due time. Expected note-ons are rebuilt straight from the
 * model's blocks and song positions and compared with what was sent. Playhead and scroll state
 * live in shared controllers, and some effects, such as the end-of-song stop and debounced
 * refreshes, land only once the main queue runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "RecordingSequencerOutput.h"
#include "TimelineTestSupport.h"
#include "support/RunMainQueue.h"
#include "model/PlaybackControllers.h"
#include "model/TimelineSnapshotCache.h"
#include "platform/ManualClock.h"
#include "platform/UserDefaults.h"

namespace quillaro {
namespace {

using namespace std::chrono_literals;
using testing::TimelineModelTest;

// The model on a manual clock: the sequencer ticks only when the test moves
// the time, and its notes are recorded.
class TimelineTransportTest : public TimelineModelTest {
protected:
    void SetUp() override
    {
        TimelineModelTest::SetUp();
        // Both switches start off, so only the tests that turn them on see overlay snapshots or
        // follow scrolling.
        model->useGPUPlaybackOverlay.set(false);
        model->isCenterFollowEnabled.set(false);
        // From here on, time passes only through clock.advance, and notes go to the recorder
        // instead of a device.
        model->setPlaybackEnvironment(clock, output);
        model->setCurrentPlayheadBeat(0);
    }

    // Read from the shared controller, which the model sets on stop, seek and from its display
    // timer.
    double playhead() const { return PlayheadController::shared().beat.get(); }

    // (track, note, due) of every note-on the song holds before `untilBeat`
    // when played from beat 0 at 120 bpm from `t0`.
    std::vector<std::tuple<std::int64_t, int, double>> expectedOns(double t0, double untilBeat) const
    {
        std::vector<std::tuple<std::int64_t, int, double>> out;
        const auto& tracks = model->tracks.get();
        const SongPositions& positions = model->songPositions();
        for (int i = 0; i < positions.count(); ++i) {
            const MeasureBlock& block = model->blocks.get()[static_cast<size_t>(i)];
            for (size_t t = 0; t < tracks.size(); ++t) {
                // A track muted in this measure sends no notes there.
                if (block.isTrackMutedInMeasure(static_cast<int>(t)))
                    continue;
                const auto entry = block.eventsByTrack.find(tracks[t].id);
                if (entry == block.eventsByTrack.end())
                    continue;
                for (const NoteEvent& e : entry->second) {
                    // A measure with a length divisor above 1 is shortened, so only the events
                    // clippedEventKept keeps within its shortened duration are played.
                    if (positions.lengthDivisor(i) > 1 &&
                        !clippedEventKept(e.startBeat, positions.blockDurationBeats(i)))
                        continue;
                    const double at = positions.blockStartBeat(i) + e.startBeat;
                    // At 120 bpm a beat lasts 0.5 s, so the note at beat 6 is due at t0 + 3 s.
                    if (at < untilBeat)
                        out.emplace_back(static_cast<std::int64_t>(t), e.note, t0 + at * 0.5);
                }
            }
        }
        // Both lists are sorted by (track, note, due), so they can be compared element by element.
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<std::tuple<std::int64_t, int, double>> recordedOns() const
    {
        std::vector<std::tuple<std::int64_t, int, double>> out;
        for (const RecordedNote& n : output.ons())
            out.emplace_back(n.trackIndex, n.note, n.due);
        std::sort(out.begin(), out.end());
        return out;
    }

    ManualClock clock;
    // The recorder is built on the same manual clock that the model runs on.
    RecordingSequencerOutput output{clock};
};

TEST_F(TimelineTransportTest, PlayOnAnEmptySongDoesNothing)
{
    model->blocks.set(MeasureList{});
    // With no measures, play refuses to start, and no message goes out even after time passes.
    model->togglePlay();
    EXPECT_FALSE(model->isPlaying.get());
    clock.advance(1s);
    EXPECT_TRUE(output.messages().empty());
}

TEST_F(TimelineTransportTest, TheSampleSongArrivesWithTheGeneratedEventsAtTheirBeats)
{
    ASSERT_EQ(model->blocks.get().size(), 4u);
    model->play();
    ASSERT_TRUE(model->isPlaying.get());
    const double t0 = model->playbackStartWallTime;
    // 3 s at 120 bpm is 6 beats.
    clock.advance(3s); // beat 6
    const auto recorded = recordedOns();
    const auto expected = expectedOns(t0, 6);
    // Equal sizes mean no note-on went missing or came twice before beat 6.
    ASSERT_EQ(recorded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::get<0>(recorded[i]), std::get<0>(expected[i])) << i;
        EXPECT_EQ(std::get<1>(recorded[i]), std::get<1>(expected[i])) << i;
        EXPECT_NEAR(std::get<2>(recorded[i]), std::get<2>(expected[i]), 1e-9) << i;
    }
    for (const RecordedNote& n : output.messages()) {
        // Every message uses a channel in the MIDI range 1 … 16.
        EXPECT_GE(n.channel, 1);
        EXPECT_LE(n.channel, 16);
    }
    EXPECT_NEAR(model->computeExactCurrentBeat(model->mediaTime()), 6, 1e-9);
}

TEST_F(TimelineTransportTest, StopEndsEverySoundingNoteAndKeepsTheExactBeat)
{
    model->play();
    // 1.3 s at 120 bpm is 2.6 beats, between ticks, so the checks below prove the exact beat is
    // kept rather than the last tick's.
    clock.advance(1300ms);
    ASSERT_GT(output.sounding(), 0);
    model->stop();
    EXPECT_FALSE(model->isPlaying.get());
    EXPECT_EQ(output.sounding(), 0);
    EXPECT_NEAR(playhead(), 2.6, 1e-9);
    // A stopped run keeps no start time.
    EXPECT_EQ(model->playbackStartWallTime, 0);
    const size_t count = output.messages().size();
    clock.advance(1s);
    // Once stopped, advancing the clock sends nothing more.
    EXPECT_EQ(output.messages().size(), count);
    model->stop(); // while stopped: harmless, the playhead stays
    EXPECT_NEAR(playhead(), 2.6, 1e-9);
}

TEST_F(TimelineTransportTest, TheEndOfTheSongStopsOnTheMainQueue)
{
    model->isLooping.set(false);
    model->play();
    // 8.1 s at 120 bpm is 16.2 beats, past the sample song's 16.
    clock.advance(8100ms); // past beat 16
    EXPECT_TRUE(model->isPlaying.get()) << "the stop waits for the main queue";
    testing::drainMainQueue();
    EXPECT_FALSE(model->isPlaying.get());
    // The playhead rests on the song total, not on the overshoot.
    EXPECT_DOUBLE_EQ(playhead(), 16);
    EXPECT_EQ(output.sounding(), 0);
    // 16 is not below the song total: the next play starts from 0.
    model->play();
    EXPECT_DOUBLE_EQ(model->playbackResumeBeat, 0);
    model->stop();
}

TEST_F(TimelineTransportTest, AStaleEndOfSongDoesNotStopARunStartedSince)
{
    model->isLooping.set(false);
    model->play();
    clock.advance(8100ms); // the end is reached and its stop is queued
    model->seek(4);        // a new run starts before the main queue runs
    testing::drainMainQueue();
    // The stop queued for the old run finds a newer run and leaves it playing.
    EXPECT_TRUE(model->isPlaying.get());
    clock.advance(500ms);
    // The seek to 4 was followed by 0.5 s, which is one more beat: 5.
    EXPECT_NEAR(model->computeExactCurrentBeat(model->mediaTime()), 5, 1e-9);
    model->stop();
}

TEST_F(TimelineTransportTest, SeekWhilePlayingRestartsThereAfterEndingEveryNote)
{
    model->play();
    clock.advance(700ms);
    ASSERT_GT(output.sounding(), 0);
    // 700 ms had reached beat 1.4 with notes still sounding; the seek ends them all before
    // restarting at beat 9.
    model->seek(9);
    EXPECT_EQ(output.sounding(), 0);
    EXPECT_DOUBLE_EQ(playhead(), 9);
    EXPECT_DOUBLE_EQ(model->playbackResumeBeat, 9);
    output.clear();
    const double t0 = model->playbackStartWallTime;
    clock.advance(1s);
    // No note of the new run is due before it started, so nothing from the old run is sent late.
    for (const RecordedNote& n : output.ons())
        EXPECT_GE(n.due, t0 - 1e-9);
    // Beat 9 plus 1 s at 120 bpm (2 beats) gives 11.
    EXPECT_NEAR(model->computeExactCurrentBeat(model->mediaTime()), 11, 1e-9);
    model->stop();
}

TEST_F(TimelineTransportTest, SeekClampsToTheSong)
{
    struct Case {
        double requested, expected;
    } cases[] = {{1000, 15.99}, {-3, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {7.5, 7.5}};
    for (const Case& c : cases) {
        model->seek(c.requested);
        EXPECT_DOUBLE_EQ(playhead(), c.expected) << c.requested;
    }
}

TEST_F(TimelineTransportTest, ATempoChangeWhilePlayingKeepsThePositionWithoutABurst)
{
    for (double newBpm : {60.0, 240.0}) {
        model->seek(0);
        model->bpm.set(120);
        model->play();
        // Each pass restarts at beat 0 and 120 bpm, so both tempos are changed at the same beat,
        // 4.
        clock.advance(2s); // beat 4
        const double before = model->computeExactCurrentBeat(model->mediaTime());
        model->bpm.set(newBpm);
        // The tempo change re-times the run around the current beat instead of jumping it.
        EXPECT_NEAR(model->computeExactCurrentBeat(model->mediaTime()), before, 1e-9) << newBpm;
        size_t maxPerTick = 0;
        // Fifty ticks of 8 ms each; a burst would show up as many note-ons in one tick.
        for (int i = 0; i < 50; ++i) {
            const size_t n = output.ons().size();
            clock.advance(8ms);
            maxPerTick = std::max(maxPerTick, output.ons().size() - n);
        }
        // One chord (Guitar1 and the rhythm guitar together) at the most.
        EXPECT_LE(maxPerTick, 12u) << newBpm;
        // 0.4 s at the new tempo is 0.4 beat at 60 bpm and 1.6 beats at 240.
        EXPECT_NEAR(model->computeExactCurrentBeat(model->mediaTime()), before + 0.4 * newBpm / 60,
                    1e-9)
            << newBpm;
        model->stop();
        output.clear();
    }
}

// A loop setting changed while playing goes on from the beat the run has
// reached without playing the span in between at once. A run that started
// before the end of a new section and stands past it wraps at once by what it
// overshot; one that started at or after that end plays on to the song's.
TEST_F(TimelineTransportTest, ALoopChangeWhilePlayingGoesOnWithoutABurst)
{
    MeasureList list = model->blocks.get();
    for (size_t i = 0; list.size() < 8; ++i)
        list.push_back(list[i]);
    // The four sample measures are repeated until there are eight.
    model->blocks.set(list); // eight measures of 4 beats: 32 beats
    model->bpm.set(140);
    const double secondsPerBeat = 60.0 / 140;
    // How many beats one sequencer tick spans at 140 bpm.
    const double tickBeats = std::chrono::duration<double>(Sequencer::tickInterval).count() / secondsPerBeat;

    // Onset beats of each (track, note) and the most note-ons one tick can hold.
    std::map<std::pair<std::int64_t, int>, std::vector<double>> onsets;
    std::vector<double> allOnsets;
    const SongPositions& positions = model->songPositions();
    for (int i = 0; i < positions.count(); ++i) {
        const MeasureBlock& block = model->blocks.get()[static_cast<size_t>(i)];
        for (size_t t = 0; t < model->tracks.get().size(); ++t) {
            const auto entry = block.eventsByTrack.find(model->tracks.get()[t].id);
            if (block.isTrackMutedInMeasure(static_cast<int>(t)) || entry == block.eventsByTrack.end())
                continue;
            for (const NoteEvent& e : entry->second) {
                // Keyed by (track, note), so each later note-on can be checked against its own
                // onsets.
                onsets[{static_cast<std::int64_t>(t), e.note}].push_back(positions.blockStartBeat(i) + e.startBeat);
                allOnsets.push_back(positions.blockStartBeat(i) + e.startBeat);
            }
        }
    }
    std::sort(allOnsets.begin(), allOnsets.end());
    size_t oneTick = 0;
    // A sliding window: for each onset a, b moves to the first onset more than one tick later, so
    // b − a is how many onsets one tick can hold. The largest count is the limit above which a
    // tick counts as a burst.
    for (size_t a = 0, b = 0; a < allOnsets.size(); ++a) {
        while (b < allOnsets.size() && allOnsets[b] < allOnsets[a] + tickBeats + 1e-9)
            ++b;
        oneTick = std::max(oneTick, b - a);
    }
    ASSERT_GT(oneTick, 0u);
    ASSERT_LT(oneTick, 20u);

    struct Case {
        const char* name;
        std::function<void()> before; // the loop settings before play
        double startBeat;
        // Beats played from startBeat before the change is made.
        double playedBeats;
        std::function<void()> change;
        double beatAfter; // where the run stands right after the change
        // Then, this many beats after the change, it stands at `beatLater`, or
        // has stopped there.
        double laterBeats = 0;
        double beatLater = 0;
        bool stoppedLater = false;
    };
    // Drops any section and loops the whole 32-beat song.
    const auto wholeSong = [&] {
        model->clearSectionLoop();
        model->isLooping.set(true);
    };
    // The tempo ends back at 140, so the beats after it keep the same pace.
    const auto tempoChange = [&] {
        model->bpm.set(70);
        model->bpm.set(140);
    };
    // Worked cases, with measure m starting at beat 4m: played from 20 for 17 beats, the run
    // wrapped at 32 to 5. Played from 0 for 26 beats, measures 0 … 1 (beats 0 … 8) make it wrap at
    // once to (26 − 8) mod 8 = 2, and 7 beats later it wraps again, to 1. Played from 20 to 22, it
    // plays on to 32, wraps to 0, and stands at 2 after 12 beats.
    const Case cases[] = {
        {"before any wrap", wholeSong, 0, 6, [&] { model->setLoopRange(4, 7); }, 6, 30, 20},
        {"after a whole-song wrap", wholeSong, 20, 17, [&] { model->setLoopRange(4, 7); }, 5},
        {"inside the new section", wholeSong, 20, 2, [&] { model->setLoopRange(4, 7); }, 22},
        {"started before the new end, past it: wraps by the overshoot", wholeSong, 0, 26,
         [&] { model->setLoopRange(0, 1); }, 2, 7, 1},
        {"a tempo change, then a section the run is past", wholeSong, 0, 26,
         [&] {
             // The tempo change comes first, so the wrap must use the re-timed run.
             tempoChange();
             model->setLoopRange(0, 1);
         },
         2, 7, 1},
        {"started past the new end: plays on to the song end, then to the section", wholeSong, 20, 2,
         [&] { model->setLoopRange(0, 1); }, 22, 12, 2},
        {"started past the new end, looping off: stops at the song end", wholeSong, 20, 2,
         [&] {
             model->setLoopRange(0, 1);
             // With looping off, the run that stood past the section's end plays to the song's
             // end, 32, and stops there.
             model->isLooping.set(false);
         },
         22, 12, 32, true},
        {"looping off in the section: stops at its end", [&] { model->setLoopRange(0, 1); }, 0, 13,
         [&] { model->isLooping.set(false); }, 5, 5, 8, true},
        {"after a tempo change, a section the run is past, then looping off", wholeSong, 0, 26,
         [&] {
             tempoChange();
             model->setLoopRange(0, 1);
             model->isLooping.set(false);
         },
         2, 7, 8, true},
        {"from past the old section into a wider one", [&] { model->setLoopRange(0, 1); }, 26, 1,
         [&] { model->setLoopRange(2, 7); }, 27},
        {"looping off after a whole-song wrap", wholeSong, 20, 17, [&] { model->isLooping.set(false); }, 5},
        {"undo back to a section after a whole-song wrap",
         [&] {
             model->setLoopRange(4, 7);
             // Letting the history commit after each loop setting makes them separate undo steps,
             // so the undo returns to measures 4 … 7.
             settleHistory();
             wholeSong();
             settleHistory();
         },
         20, 17, [&] { model->undo(); }, 5},
        // Once a run started past the section has wrapped into it, every
        // later wrap comes at the section's end: 22 → 32, then 0 … 8 again.
        {"started past the new end: every later wrap plays the section only", wholeSong, 20, 2,
         [&] { model->setLoopRange(0, 1); }, 22, 48, 6},
        {"a tempo change after the wrap into a section started past", [&] { model->setLoopRange(0, 1); },
         20, 14, tempoChange, 2, 48, 2},
        {"looping off in a section entered from past its end: stops at its end",
         [&] { model->setLoopRange(0, 1); }, 20, 14, [&] { model->isLooping.set(false); }, 2, 12, 8, true},
        // A wrap leaves the run's start beat deciding the side of a new end:
        // started at 0 and looped in measure 4, the run is at 13 when measure 1
        // is chosen, so it wraps at once to (13 − 4) mod 4.
        {"started before the new end, past it after a wrap in the old section",
         [&] { model->setLoopSingleMeasure(3); }, 0, 17, [&] { model->setLoopSingleMeasure(0); }, 1, 48, 1},
        // The section on measure 3, played from 0, wrapped once and at 10 moved
        // to measure 1: 0 + (14 − 4) mod 4.
        {"a section moved before the run after it wrapped", [&] { model->setLoopSingleMeasure(2); }, 0, 14,
         [&] { model->setLoopSingleMeasure(0); }, 2, 48, 2},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's name.
        SCOPED_TRACE(c.name);
        // The loop settings are applied before the seek, so the run starts under them.
        c.before();
        model->seek(c.startBeat);
        model->play();
        size_t maxPerTick = 0;
        size_t count = output.ons().size();
        const auto tick = [&] {
            clock.advance(Sequencer::tickInterval);
            // Keeps the largest number of note-ons any single tick has sent.
            maxPerTick = std::max(maxPerTick, output.ons().size() - count);
            count = output.ons().size();
        };
        // Ticks for that many beats; the rest of them passes between two ticks.
        const auto playFor = [&](double beats) {
            // At 140 bpm, 6 beats is 2.571 s: 321 ticks of 8 ms, then the 3.4 ms left in one step.
            const int ticks = static_cast<int>(beats * secondsPerBeat / 0.008);
            for (int i = 0; i < ticks; ++i)
                tick();
            clock.advance(std::chrono::duration_cast<ManualClock::Duration>(
                std::chrono::duration<double>(beats * secondsPerBeat - ticks * 0.008)));
        };
        playFor(c.playedBeats);
        c.change();
        // The media time of the change, the reference for every beat checked below.
        const double changedAt = model->mediaTime();
        // The change itself may send at most what one tick could hold.
        EXPECT_LE(output.ons().size() - count, oneTick) << "the change itself";
        count = output.ons().size();
        EXPECT_NEAR(model->computeExactCurrentBeat(changedAt), c.beatAfter, 1e-6);
        for (int i = 0; i < 60; ++i)
            tick();
        EXPECT_LE(maxPerTick, oneTick);
        const double elapsedBeats = (model->mediaTime() - changedAt) / secondsPerBeat;
        // After the change the beat runs on at the tempo from beatAfter, without a jump.
        EXPECT_NEAR(model->computeExactCurrentBeat(model->mediaTime()), c.beatAfter + elapsedBeats, 1e-6);
        // The notes after the change are the song's from the stated beat on.
        size_t after = 0, misplaced = 0;
        for (const RecordedNote& n : output.ons()) {
            if (n.sentAt < changedAt + 1e-9)
                continue;
            ++after;
            // Maps each note-on sent after the change back to a song beat through its due time. It
            // must lie at or after beatAfter and on an onset of the same track and note.
            const double beat = c.beatAfter + (n.due - changedAt) / secondsPerBeat;
            const auto& at = onsets[{n.trackIndex, n.note}];
            if (beat < c.beatAfter - 1e-6 ||
                std::none_of(at.begin(), at.end(), [&](double b) { return std::abs(b - beat) < 1e-6; }))
                ++misplaced;
        }
        // At least one note must follow the change, so the check above is not empty.
        EXPECT_GT(after, 0u);
        EXPECT_EQ(misplaced, 0u) << "of " << after << " note-ons after the change";
        if (c.laterBeats > 0) {
            playFor(c.laterBeats - elapsedBeats);
            EXPECT_LE(maxPerTick, oneTick) << "later";
            // Lets a queued end-of-song stop take effect before isPlaying is read.
            testing::drainMainQueue();
            EXPECT_EQ(model->isPlaying.get(), !c.stoppedLater);
            EXPECT_NEAR(model->computeExactCurrentBeat(model->mediaTime()), c.beatLater, 1e-6);
        }
        model->stop();
        // Each case starts from a stopped run with an empty record.
        output.clear();
    }
}

TEST_F(TimelineTransportTest, SectionLoopSettersTable)
{
    // Eight measures of 4, 2, 4, ... beats.
    MeasureList list = model->blocks.get();
    while (list.size() < 8)
        list.push_back(list[0]);
    // Measure 1 now lasts 2 beats, so measures start at beats 0, 4, 6, 10, …
    list.edit(1).lengthDivisor = 2;
    model->blocks.set(list);

    // An end before the start is raised to the start.
    model->setLoopRange(5, 2);
    EXPECT_EQ(model->loopStartMeasure.get(), 5);
    EXPECT_EQ(model->loopEndMeasure.get(), 5);
    // The range is clamped to measures 0 … 7, and setting it turns on both looping and the
    // section.
    model->setLoopRange(-3, 99);
    EXPECT_EQ(model->loopStartMeasure.get(), 0);
    EXPECT_EQ(model->loopEndMeasure.get(), 7);
    EXPECT_TRUE(model->isLooping.get());
    EXPECT_TRUE(model->isSectionLoopEnabled.get());

    model->setLoopRange(2, 4);
    // Measure 2 starts at 4 + 2 = 6.
    EXPECT_DOUBLE_EQ(playhead(), 6) << "parked at the section start while stopped";
    // A start past the end pulls the end along with it.
    model->setLoopStartMeasureIndex(6);
    EXPECT_EQ(model->loopStartMeasure.get(), 6);
    EXPECT_EQ(model->loopEndMeasure.get(), 6);
    model->setLoopRange(2, 4);
    model->setCurrentPlayheadBeat(1);
    // An end before the start pulls the start back to it.
    model->setLoopEndMeasureIndex(1);
    EXPECT_EQ(model->loopStartMeasure.get(), 1);
    EXPECT_EQ(model->loopEndMeasure.get(), 1);
    EXPECT_DOUBLE_EQ(playhead(), 1) << "setting the end does not move the playhead";

    model->isLooping.set(false);
    model->clearSectionLoop();
    EXPECT_FALSE(model->isSectionLoopEnabled.get());
    EXPECT_FALSE(model->isLooping.get());
    // Clearing the section while stopped also sends the playhead to 0.
    EXPECT_DOUBLE_EQ(playhead(), 0);
}

TEST_F(TimelineTransportTest, SectionSettersOnAnEmptySongChangeNothing)
{
    model->blocks.set(MeasureList{});
    model->isSectionLoopEnabled.set(true);
    model->setLoopRange(1, 2);
    model->setLoopStartMeasureIndex(1);
    model->setLoopEndMeasureIndex(2);
    model->setLoopSingleMeasure(2);
    // On an empty song the setters leave the stored measures as they were.
    EXPECT_EQ(model->loopStartMeasure.get(), 0);
    EXPECT_EQ(model->loopEndMeasure.get(), 3);
    model->clearSectionLoop();
    EXPECT_FALSE(model->isSectionLoopEnabled.get());
}

TEST_F(TimelineTransportTest, SectionLoopHoldsWhilePlayingAndRewindGoesToItsStart)
{
    // Measures 2 … 3 are beats 8 … 16.
    model->setLoopRange(2, 3);
    model->seek(0);
    model->play();
    clock.advance(8s + 2s + 100ms); // 0..16, then back to 8 and on to 12.2
    EXPECT_NEAR(model->computeExactCurrentBeat(model->mediaTime()), 12.2, 1e-9);
    model->rewindToStart();
    // While the section loops, rewinding resumes at its start, beat 8, not at the song's.
    EXPECT_DOUBLE_EQ(model->playbackResumeBeat, 8);
    model->stop();
}

// The display timer stops only while an overlay is on screen, not for the
// setting alone.
TEST_F(TimelineTransportTest, DisplayTimerAndOverlaySwitch)
{
    // The cache is shared across tests, so counts are taken relative to this baseline.
    const auto prepared = TimelineSnapshotCache::shared().preparedCount();
    model->play();
    EXPECT_TRUE(model->isDisplayTimerRunning());
    model->useGPUPlaybackOverlay.set(true);
    EXPECT_TRUE(model->isDisplayTimerRunning()) << "no overlay is shown yet";
    // Turning the overlay on while playing prepares one snapshot at once.
    EXPECT_EQ(TimelineSnapshotCache::shared().preparedCount(), prepared + 1);
    // The switch is stored in the user defaults.
    EXPECT_EQ(UserDefaults::standard().boolValue("useGPUPlaybackOverlay"), true);
    model->isPlaybackOverlayShown.set(true);
    EXPECT_FALSE(model->isDisplayTimerRunning());
    model->isPlaybackOverlayShown.set(false);
    EXPECT_TRUE(model->isDisplayTimerRunning()) << "the overlay went";
    model->isPlaybackOverlayShown.set(true);
    model->useGPUPlaybackOverlay.set(false);
    // With the setting off, an overlay marked as shown no longer stops the timer.
    EXPECT_TRUE(model->isDisplayTimerRunning());
    EXPECT_EQ(UserDefaults::standard().boolValue("useGPUPlaybackOverlay"), false);
    model->stop();
    // A stopped model runs no display timer.
    EXPECT_FALSE(model->isDisplayTimerRunning());
    model->isPlaybackOverlayShown.set(false);

    model->useGPUPlaybackOverlay.set(true);
    model->play(); // with the overlay on: a snapshot, and the timer until an overlay shows
    EXPECT_TRUE(model->isDisplayTimerRunning());
    EXPECT_EQ(TimelineSnapshotCache::shared().preparedCount(), prepared + 2);
    model->isPlaybackOverlayShown.set(true);
    EXPECT_FALSE(model->isDisplayTimerRunning());
    model->stop();
}

TEST_F(TimelineTransportTest, DisplayTimerMovesThePlayhead)
{
    model->play();
    clock.advance(1s);
    // 1 s at 120 bpm is beat 2; the display timer brings the playhead there on the main queue.
    EXPECT_TRUE(testing::runMainQueueUntil([&] { return std::abs(playhead() - 2) < 1e-9; }, 5000));
    model->stop();
}

TEST_F(TimelineTransportTest, OverlayRefreshRequestsAreCoalesced)
{
    auto& cache = TimelineSnapshotCache::shared();
    const auto revision = model->gpuSnapshotRevision.get();
    const auto prepared = cache.preparedCount();
    model->scheduleGPUSnapshotRefreshIfNeeded(true); // stopped: nothing
    EXPECT_EQ(cache.preparedCount(), prepared);

    model->useGPUPlaybackOverlay.set(true);
    model->play();
    const auto afterPlay = cache.preparedCount();
    model->scheduleGPUSnapshotRefreshIfNeeded(true);
    // A forced refresh while playing prepares a snapshot at once and moves the revision on.
    EXPECT_EQ(cache.preparedCount(), afterPlay + 1);
    EXPECT_NE(model->gpuSnapshotRevision.get(), revision);

    for (int i = 0; i < 10; ++i)
        model->scheduleGPUSnapshotRefreshIfNeeded(false);
    EXPECT_EQ(cache.preparedCount(), afterPlay + 1) << "waits for 25 ms of quiet";
    // The ten unforced requests come out as one refresh after the quiet period.
    EXPECT_TRUE(testing::runMainQueueUntil([&] { return cache.preparedCount() == afterPlay + 2; }, 5000));
    testing::waitMs(60);
    // Waiting longer brings no second refresh.
    EXPECT_EQ(cache.preparedCount(), afterPlay + 2) << "ten requests, one refresh";
    model->stop();
}

TEST_F(TimelineTransportTest, CenterFollowSwitchScrollsToThePlayheadAndIsRemembered)
{
    auto& scroll = TimelineScrollController::shared();
    // The model has ten measures of 4 beats, so beat 20 is the start of measure 5.
    model->setTimelineViewportWidth(1000);
    MeasureList list = model->blocks.get();
    while (list.size() < 10)
        list.push_back(list[0]);
    model->blocks.set(list);
    model->setCurrentPlayheadBeat(20);
    model->isCenterFollowEnabled.set(true);
    // 988 = 228 + 5 × 252 − 1000 / 2, which puts the start of measure 5 at the middle of the
    // viewport.
    EXPECT_DOUBLE_EQ(scroll.scrollOffsetX, 988);
    EXPECT_EQ(scroll.scrollTargetIndex, 5);
    EXPECT_EQ(UserDefaults::standard().boolValue("isCenterFollowEnabled"), true);
    model->isCenterFollowEnabled.set(false);
    // Leaves the shared scroll controller at the first measure for later tests.
    model->scrollTimelineToMeasure(0);
}

TEST_F(TimelineTransportTest, ScrollOperations)
{
    auto& scroll = TimelineScrollController::shared();
    MeasureList list = model->blocks.get();
    while (list.size() < 10)
        list.push_back(list[0]);
    model->blocks.set(list);
    model->setTimelineViewportWidth(1000);
    model->scrollTimelineToMeasure(0);
    // 228 + 10 × 252 + 60 − 1000 = 1808.
    EXPECT_DOUBLE_EQ(model->maxTimelineScrollOffsetX(), 1808);

    model->scrollTimelineToMeasure(99);
    // A measure past the last one clamps to the largest offset and to target index 9.
    EXPECT_DOUBLE_EQ(scroll.scrollOffsetX, 1808);
    EXPECT_EQ(scroll.scrollTargetIndex, 9);
    model->scrollTimelineBy(-904);
    EXPECT_DOUBLE_EQ(scroll.scrollOffsetX, 904);
    EXPECT_EQ(scroll.scrollTargetIndex, 5);
    model->scrollTimelineBy(-5000);
    EXPECT_DOUBLE_EQ(scroll.scrollOffsetX, 0);

    model->startScrollBarDrag();
    // Halfway along the drag travel is half of 1808.
    model->handleScrollBarDragChange(50, 100);
    EXPECT_DOUBLE_EQ(scroll.scrollOffsetX, 904);
    model->handleScrollBarDragChange(500, 0); // no travel: nothing
    EXPECT_DOUBLE_EQ(scroll.scrollOffsetX, 904);

    model->setTimelineScrollOffsetX(904.005); // too small a move to store
    EXPECT_DOUBLE_EQ(scroll.scrollOffsetX, 904);
    model->setTimelineScrollOffsetX(1000);
    EXPECT_DOUBLE_EQ(model->timelineScrollOffsetX(), 1000);

    // A wide viewport over few measures pulls the offset back to 0.
    model->blocks.set(MeasureList(std::vector<MeasureBlock>{list[0], list[1], list[2]}));
    scroll.scrollOffsetX = 300;
    scroll.updateViewportWidth(1600, 3);
    EXPECT_EQ(scroll.totalMeasuresHint, 4);
    // Three measures in a 1600-wide viewport leave nothing to scroll, so the offset is pulled back
    // to 0.
    EXPECT_DOUBLE_EQ(scroll.scrollOffsetX, 0);
    scroll.updateViewportWidth(800, 4);
}

TEST_F(TimelineTransportTest, PlayheadFollowsCenterFollowOnlyForRealMoves)
{
    auto& playheadController = PlayheadController::shared();
    int announcements = 0;
    auto subscription = playheadController.beat.subscribe([&](const double&) { ++announcements; });
    playheadController.updatePlayback(playheadController.beat.get() + 0.00005, 0, 0);
    // A move of 0.00005 beat is too small to announce.
    EXPECT_EQ(announcements, 0);
    // A move of half a beat is announced once.
    playheadController.updatePlayback(playheadController.beat.get() + 0.5, 0, 0);
    EXPECT_EQ(announcements, 1);
}

} // namespace
} // namespace quillaro
