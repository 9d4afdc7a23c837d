/*
 * Tests LiveTapRecording at two levels. The pure helpers are addBuffer, which mixes a captured
 * buffer into fixed-length stereo arrays at a frame position with rate conversion, and engineList,
 * which picks the sound engines to tap. Live recordings run on a 48 kHz AudioGraphSynth with no
 * server and on a private JACK server. Those tests start a recording and wait for the finished
 * callback. They then check note onsets, progress reports, tap removal and cancelling, and that
 * internal sound is on only while a recording runs.
 */
#include "model/LiveTapRecording.h"

#include "ExportTestSupport.h"
#include "core/SongFixtures.h"
#include "audio/AudioGraphSynth.h"
#include "audio/MIDIManager.h"
#include "platform/NullMIDIBackend.h"
#include "platform/SerialQueue.h"
#include "support/PrivateJackServer.h"
#include "support/RunMainQueue.h"

#include <gtest/gtest.h>

#include <mutex>

namespace quillaro {
namespace {

using test::waitUntil;

TEST(LiveTapRecordingRules, BuffersLandAtTheirPositionInsideTheArrays)
{
    // ratio is source frames per output frame, so 48000/44100 shrinks the buffer and 0.5 stretches
    // it.
    struct Case {
        const char* name;
        int64_t position;
        std::vector<float> left, right; // right empty: a mono buffer
        double ratio;
        std::vector<float> expectedLeft, expectedRight;
    };
    // Frames before index 0 or past index 4 are dropped. With position -2, frames 0 and 1 fall
    // before the array and frame 2 lands at index 0. A ratio of 0.5 from position 1 gives output
    // frames 0..3 from source floor(j*0.5) = 0,0,1,1, which is 10,10,11,11 at indexes 1..4. A
    // ratio of 1.0009 is expected to copy exactly as 1.0 does.
    const Case cases[] = {
        {"same rate, inside", 1, {1, 2}, {3, 4}, 1.0, {0, 1, 2, 0, 0}, {0, 3, 4, 0, 0}},
        {"captured before the start", -2, {1, 2, 3}, {4, 5, 6}, 1.0, {3, 0, 0, 0, 0}, {6, 0, 0, 0, 0}},
        {"running past the end", 4, {1, 2}, {3, 4}, 1.0, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 3}},
        {"mono to both channels", 0, {1, 2}, {}, 1.0, {1, 2, 0, 0, 0}, {1, 2, 0, 0, 0}},
        {"nearly the same rate", 0, {1, 2}, {3, 4}, 1.0009, {1, 2, 0, 0, 0}, {3, 4, 0, 0, 0}},
        // 48 kHz into 44.1 kHz: 5 frames give 4, each the nearest earlier sample.
        {"48 kHz into 44.1 kHz", 0, {10, 11, 12, 13, 14}, {20, 21, 22, 23, 24}, 48000.0 / 44100.0,
         {10, 11, 12, 13, 0}, {20, 21, 22, 23, 0}},
        {"22.05 kHz into 44.1 kHz", 1, {10, 11}, {20, 21}, 0.5, {0, 10, 10, 11, 11}, {0, 20, 20, 21, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed five-frame arrays make every landing position, and any write outside the expected
        // range, visible.
        std::vector<float> left(5, 0.0f), right(5, 0.0f);
        LiveTapRecording::addBuffer(left, right, c.position, c.left.data(), c.right.empty() ? nullptr : c.right.data(),
                                    c.left.size(), c.ratio);
        EXPECT_EQ(left, c.expectedLeft);
        EXPECT_EQ(right, c.expectedRight);
    }
    // Buffers add up: several engines mix into the same arrays.
    std::vector<float> left(2, 0.5f), right(2, 0.5f);
    const float one[] = {1, 1};
    LiveTapRecording::addBuffer(left, right, 0, one, nullptr, 2, 1.0);
    EXPECT_EQ(left, (std::vector<float>{1.5f, 1.5f}));
}

// The built-in engine appears only if some active track lacks a hosted instrument. Hosted engines
// appear once each, in track order. A track left out of activeTracks (muted) is ignored. A hosted
// track whose engine is null adds nothing and does not fall back to the built-in one.
TEST(LiveTapRecordingRules, TapsTheHostedEnginesAndTheBuiltInOneOnlyWhenNeeded)
{
    struct Engine {};
    Engine builtIn, hostedA, hostedB;
    struct Case {
        const char* name;
        std::vector<int> activeTracks;
        std::map<int, Engine*> hosted; // tracks with a hosted instrument, and its engine
        std::vector<Engine*> expected;
    };
    const Case cases[] = {
        {"internal samplers only", {0, 1}, {}, {&builtIn}},
        {"one hosted, one internal", {0, 1}, {{1, &hostedA}}, {&hostedA, &builtIn}},
        {"two hosted", {0, 2}, {{0, &hostedA}, {2, &hostedB}}, {&hostedA, &hostedB}},
        {"two hosted on one engine", {0, 2}, {{0, &hostedA}, {2, &hostedA}}, {&hostedA}},
        {"hosted instrument of a muted track", {1}, {{0, &hostedA}}, {&builtIn}},
        {"hosted instrument without an engine", {0}, {{0, nullptr}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportPlan plan;
        for (int index : c.activeTracks) plan.activeTracks.push_back({index, test::track("t")});
        // at() throws for tracks without an entry, so these cases pass only if engineList asks for
        // an engine after the first callback has answered yes.
        const auto engines = LiveTapRecording::engineList<Engine>(
            plan, [&](int track) { return c.hosted.count(track) > 0; },
            [&](int track) { return c.hosted.at(track); }, &builtIn);
        EXPECT_EQ(engines, c.expected);
    }
}

// A sound engine of its own on the clock thread (no server).
class LiveRecording : public ::testing::Test {
protected:
    // The graph pointer is taken before the synth moves into the MIDIManager. The manager owns the
    // synth from then on, and graph stays a non-owning view of it. The SoundFont assertion guards
    // the onset checks, which need audible output.
    void SetUp() override
    {
        AudioGraph::Options options;
        options.sampleRate = 48000;
        auto synth = std::make_unique<AudioGraphSynth>(options, nullptr);
        graph = synth->instrumentGraph();
        midi = std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(), std::move(synth));
        ASSERT_TRUE(graph->hasSoundFont());
    }

    ExportPlan planOf(double seconds, std::vector<ScheduledMIDIEvent> events)
    {
        ExportPlan plan;
        plan.musicDurationSec = seconds;
        plan.activeTracks.push_back({0, test::track("t")});
        plan.events = std::move(events);
        return plan;
    }

    // Both callbacks lock the mutex because they fire away from the test thread. Tests read the
    // results under the same lock, either through finished() or by holding it at the end.
    LiveTapRecording::Callbacks callbacks()
    {
        LiveTapRecording::Callbacks c;
        c.progress = [this](int percent) {
            std::lock_guard lock(mutex);
            percents.push_back(percent);
        };
        c.finished = [this](std::vector<float> l, std::vector<float> r, double rate) {
            std::lock_guard lock(mutex);
            left = std::move(l);
            right = std::move(r);
            sampleRate = rate;
            ++finishedCount;
        };
        return c;
    }

    int finished()
    {
        std::lock_guard lock(mutex);
        return finishedCount;
    }

    // The first frame louder than `threshold` from `from` on, or -1.
    int64_t onset(size_t from, float threshold = 0.001f)
    {
        for (size_t i = from; i < left.size(); ++i)
            if (std::abs(left[i]) > threshold) return int64_t(i);
        return -1;
    }

    AudioGraph* graph = nullptr;
    std::shared_ptr<MIDIManager> midi;
    SerialQueue timerQueue{"test.audioexport.timer"};
    std::mutex mutex;
    std::vector<int> percents;
    std::vector<float> left, right;
    double sampleRate = 0;
    int finishedCount = 0;
};

// Internal sound starts off. start() must switch it on at once and switch it off again after
// finishing. Only track 0 is active with no hosted instrument, so the one tap is the built-in
// engine.
TEST_F(LiveRecording, RecordsTheNotesAtTheirTimesAndRestoresInternalSound)
{
    midi->internalAudioEnabled.set(false);
    // A short note at 0.2 s and the same note at 0.7 s on the guitar sampler.
    const ExportPlan plan = planOf(1.0, {{0.2, 0, true, 60, 110},
                                         {0.3, 0, false, 60, 0},
                                         {0.7, 0, true, 60, 110},
                                         {0.8, 0, false, 60, 0}});
    auto recording = LiveTapRecording::start(plan, *midi, timerQueue, callbacks());
    EXPECT_TRUE(midi->internalAudioEnabled.get()) << "sound is on while recording";
    EXPECT_EQ(recording->tapCount(), 1u);
    ASSERT_TRUE(waitUntil([&] { return finished() == 1 && !midi->internalAudioEnabled.get(); }, 10));

    EXPECT_EQ(sampleRate, 48000.0);
    // 1.0 s of music at 48 kHz is exactly 48000 frames per channel.
    ASSERT_EQ(left.size(), 48000u);
    ASSERT_EQ(right.size(), 48000u);
    // The first note's tail has fallen below this level when the second starts.
    const int64_t first = onset(0, 0.05f);
    // Searching from frame 28800 (0.6 s) skips the first note and finds the one planned at 0.7 s.
    const int64_t second = onset(size_t(0.6 * 48000), 0.05f);
    ASSERT_GE(first, 0);
    // Each note sounds where the plan puts it, whatever the timer's lateness.
    // (The margins allow for a clock thread that a loaded machine delays.)
    EXPECT_NEAR(double(first), 0.2 * 48000, 0.025 * 48000);
    EXPECT_NEAR(double(second - first), 0.5 * 48000, 0.005 * 48000);
    EXPECT_GE(onset(0), int64_t(0.2 * 48000) - 64) << "nothing before the first note";

    std::lock_guard lock(mutex);
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 88);
    // setTap returns the previous tap, so a null result means the recording already removed its
    // own.
    EXPECT_EQ(graph->setTap(nullptr), nullptr) << "the tap is gone";
}

// The plan lasts 5 s and its note-off is at 4.0 s. Cancelling at 250 ms therefore comes after the
// note-on at 0.05 s but before any note-off is due.
TEST_F(LiveRecording, CancelStopsEverythingAndNeverFinishes)
{
    midi->internalAudioEnabled.set(false);
    const ExportPlan plan = planOf(5.0, {{0.05, 0, true, 60, 110}, {4.0, 0, false, 60, 0}});
    auto recording = LiveTapRecording::start(plan, *midi, timerQueue, callbacks());
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    recording->cancel();
    // cancel() restores internal sound and removes the tap before it returns; these checks run
    // without waiting.
    EXPECT_FALSE(midi->internalAudioEnabled.get());
    EXPECT_EQ(graph->setTap(nullptr), nullptr);
    // The extra 100 ms gives a late finished callback time to show up; none may come.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(finished(), 0);
    // The note sent before the cancel was stopped.
    EXPECT_TRUE(waitUntil([&] { return graph->node(0).activeVoices() == 0; }, 5));
}

// At a rate the internal sound can't play on the server it is off for the
// output only: a recording turns it on while it runs and leaves the user's
// setting as it was, so a project saved afterwards keeps it on.
TEST(LiveRecordingJack, LeavesTheInternalSoundSettingAsItWas)
{
    testing::PrivateJackServer server;
    // 192 kHz makes the manager keep internal sound off for output, while internalAudioSetting
    // still reports the user's choice as on.
    server.setSampleRate(192000);
    ASSERT_TRUE(server.start()) << server.log();
    const std::shared_ptr<MIDIManager> midi = MIDIManager::makeSystemManager();
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return midi->isVirtualPortActive.get(); }));
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return !midi->internalAudioEnabled.get(); }));
    ASSERT_TRUE(midi->internalAudioSetting());

    ExportPlan plan;
    plan.musicDurationSec = 0.3;
    plan.activeTracks.push_back({0, test::track("t")});
    plan.events = {{0.05, 0, true, 60, 110}, {0.2, 0, false, 60, 0}};
    SerialQueue timerQueue{"test.audioexport.timer"};
    std::atomic<bool> finished{false};
    LiveTapRecording::Callbacks callbacks;
    callbacks.finished = [&](std::vector<float>, std::vector<float>, double) { finished = true; };
    auto recording = LiveTapRecording::start(plan, *midi, timerQueue, callbacks);
    EXPECT_TRUE(midi->internalAudioEnabled.get()) << "on while recording";
    // runMainQueueUntil pumps the main queue while waiting, so work posted there by the recording
    // can run.
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return finished && !midi->internalAudioEnabled.get(); }, 10000));
    EXPECT_TRUE(midi->internalAudioSetting()) << "the project would save the internal sound as off";
    // Shuts the manager down while the JACK server still exists; the server is destroyed at the
    // end of the scope.
    midi->shutdownForAppTermination();
}

} // namespace
} // namespace quillaro
