/*
 * Tests AudioGraph by rendering it offline block by block into a Stereo buffer and checking
 * levels, onset frames and voice counts, or by running it on its own clock thread and polling its
 * state. renderOffline is the shared path: it pulls the graph in blocks and stamps each block with
 * the time of its first frame, so due times plus the latency map to exact frames. Other groups
 * cover rejected control input, a full message queue, odd master gains, banks and programs, a
 * SoundFont that arrives late on a future, and stopping the graph from another thread. Most tests
 * need an installed SoundFont and fail in SetUp without one.
 */
#include "platform/audio/AudioGraph.h"
#include "platform/audio/SamplerNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace quillaro {
namespace {

using namespace std::chrono_literals;
using TimePoint = AudioGraph::TimePoint;

// Every frame position below is seconds times this rate, e.g. the 10 ms latency is 480 frames.
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
// A fixed origin keeps every offline render deterministic.
const TimePoint t0 = TimePoint{} + 1000s;

// Collects the two output channels of an offline render; both vectors are sized alike by
// renderOffline, and peak and onset index right with left's bounds.
struct Stereo {
    std::vector<float> left, right;

    // Largest absolute sample of either channel in [from, to); `to` is clamped to the buffer
    // length, so the default means "to the end" and an empty range gives 0.
    float peak(size_t from = 0, size_t to = SIZE_MAX) const
    {
        float p = 0.0f;
        // The bound is recomputed each pass but stays constant, since the vectors are not resized
        // here.
        for (size_t i = from; i < std::min(to, left.size()); ++i)
            p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
        return p;
    }
    // First frame whose level exceeds `threshold`, or -1.
    int64_t onset(float threshold) const
    {
        // With threshold 0.0f this finds the first non-zero sample, which is how exact-frame tests
        // detect the very first audible frame.
        for (size_t i = 0; i < left.size(); ++i)
            if (std::fabs(left[i]) > threshold || std::fabs(right[i]) > threshold) return int64_t(i);
        return -1;
    }
};

// Pulls `seconds` of sound from the graph in blocks, the first frame at `start`.
Stereo renderOffline(AudioGraph& graph, double seconds, uint32_t block = kBlock,
                     TimePoint start = t0)
{
    // Truncates, e.g. 0.3 s gives 14400 frames; with 256-frame blocks that is 56 full blocks and a
    // final one of 64.
    const size_t total = size_t(seconds * graph.sampleRate());
    Stereo out;
    out.left.resize(total);
    out.right.resize(total);
    // Each pull writes straight into the output at offset `done`, so consecutive blocks form one
    // continuous signal.
    for (size_t done = 0; done < total; done += block) {
        // Only the last block can be shorter, e.g. 14400 frames in 3000-frame pulls end with a
        // 2400-frame block.
        const uint32_t n = uint32_t(std::min<size_t>(block, total - done));
        // A clock anchored at `start` turns the frame count into the time stamp of the block's
        // first frame, so a render beginning at `start` stays continuous with an earlier one that
        // ended there.
        CycleClock clock{start, graph.sampleRate(), 0};
        // render returns false while the graph runs on its own thread, which makes every offline
        // pull fail loudly in that state.
        EXPECT_TRUE(graph.render(out.left.data() + done, out.right.data() + done, n,
                                 clock.timeOf(int64_t(done))));
    }
    return out;
}

// Offsets are cast to the clock's duration, so any precision finer than that duration is
// truncated.
TimePoint at(std::chrono::nanoseconds offset) { return t0 + std::chrono::duration_cast<TimePoint::duration>(offset); }

int64_t frameAt(std::chrono::nanoseconds offset)
{
    // Rounds to the nearest frame: 5333 us plus the 10 ms latency is 15.333 ms, 735.984 frames, so
    // 736.
    return int64_t(std::llround(std::chrono::duration<double>(offset).count() * kRate));
}

// The small fixed latency keeps expected onsets easy to compute; samplerCount sets how many
// sampler nodes the graph has.
AudioGraph::Options graphOptions(int samplers = 1)
{
    AudioGraph::Options o;
    o.samplerCount = samplers;
    o.sampleRate = kRate;
    o.latency = 10ms;
    return o;
}

void noteOn(AudioGraph& g, int node, uint8_t note, uint8_t velocity, TimePoint due)
{
    // 0x90 is a MIDI note-on on the first channel; the helper asserts the graph accepted it, but
    // ASSERT only leaves this helper, not the calling test.
    const uint8_t bytes[] = {0x90, note, velocity};
    ASSERT_TRUE(g.sendMidi(node, bytes, 3, due));
}

void noteOff(AudioGraph& g, int node, uint8_t note, TimePoint due)
{
    // 0x80 is the matching note-off, sent with velocity 0.
    const uint8_t bytes[] = {0x80, note, 0};
    ASSERT_TRUE(g.sendMidi(node, bytes, 3, due));
}

class AudioGraphOffline : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so these tests report a missing SoundFont instead
    // of failing on silence.
    void SetUp() override { ASSERT_FALSE(AudioGraph::findSoundFont().empty()); }
};

// --- a note through a sampler and the limiter ---------------------------------

struct NoteCase {
    const char* name;
    uint8_t bank, program, note, velocity;
    float masterGain;
};

TEST_F(AudioGraphOffline, NoteSoundsWithinFullScaleAndFallsSilentAfterRelease)
{
    // Each case covers one path: a melodic preset, a loud piano with 16x master gain that only the
    // limiter keeps below full scale, a drum-kit bank, and a percussive preset.
    const NoteCase cases[] = {
        {"nylon guitar", 121, 24, 60, 100, 1.0f},
        {"piano driven into the limiter", 121, 0, 48, 127, 16.0f},
        {"snare of the drum kit", 120, 0, 38, 110, 1.0f},
        {"woodblock of the metronome", 121, 115, 76, 88, 1.0f},
    };
    for (const auto& c : cases) {
        // Each case builds a fresh graph so no voice or gain carries over between cases.
        SCOPED_TRACE(c.name);
        AudioGraph graph(graphOptions());
        ASSERT_TRUE(graph.hasSoundFont());
        graph.setProgram(0, c.bank, c.program, t0);
        graph.setMasterGain(c.masterGain, t0);
        noteOn(graph, 0, c.note, c.velocity, at(50ms));
        noteOff(graph, 0, c.note, at(600ms));
        const Stereo out = renderOffline(graph, 4.0);

        // The note starts at 50 ms plus latency; the first 0.7 s (33600 frames) covers it until
        // shortly after the 600 ms note-off.
        EXPECT_GT(out.peak(0, size_t(kRate * 0.7)), 0.02f) << "the note is heard";
        EXPECT_LE(out.peak(), 1.0f) << "never above full scale";
        // From 3.5 s (frame 168000) on, nearly three seconds after note-off, the release must have
        // decayed below 1e-4.
        EXPECT_LT(out.peak(size_t(kRate * 3.5)), 1e-4f) << "silent after note-off and release";
        EXPECT_EQ(graph.node(0).activeVoices(), 0);
    }
}

TEST_F(AudioGraphOffline, EverySamplerAtFullForceStaysUnderTheCeiling)
{
    // Every internal sampler, six loud notes each, maximum master gain and +24 dB per sampler: the
    // worst case the limiter must catch.
    AudioGraph graph(graphOptions(AudioGraph::kInternalNodeCount));
    graph.setMasterGain(AudioGraph::kMaxMasterGain, t0);
    for (int node = 0; node < graph.nodeCount(); ++node) {
        // Programs 0, 8, 16 and so on give each node a different melodic preset from bank 121.
        graph.setProgram(node, 121, uint8_t(node * 8), t0);
        graph.setSamplerGainDB(node, 24.0f, t0);
        for (uint8_t note : {40, 45, 50, 55, 59, 64}) noteOn(graph, node, note, 127, at(20ms));
    }
    const Stereo out = renderOffline(graph, 1.0);
    // Converts the limiter's ceiling from decibels to a linear amplitude so it compares with raw
    // samples.
    const float ceiling = std::pow(10.0f, PeakLimiter::kOutputCeilingDB / 20.0f);
    EXPECT_LE(out.peak(), ceiling);
    EXPECT_GT(out.peak(), 0.9f * ceiling) << "the limiter holds the level at the ceiling, not far below";
}

// --- timing: messages land at the frame of their due time plus the latency ---

TEST_F(AudioGraphOffline, GainChangesLandOnTheExactFrame)
{
    // A sustained organ note; a gain step due at a known time must open the
    // output on exactly the frame of due time + latency, whatever the block.
    // 3000-frame pulls are split inside the graph into shorter blocks.
    const std::chrono::nanoseconds offsets[] = {0ms, 1ms, 5333us, 100ms, 123456us};
    // Offsets include ones that are not whole frames or block multiples, so rounding and splitting
    // inside a block are exercised.
    for (const auto offset : offsets) {
        // Three variants: node gain with 256-frame pulls, master gain with 256-frame pulls, and
        // node gain with 3000-frame pulls.
        for (const auto& [master, block] : {std::pair{false, kBlock}, {true, kBlock}, {false, 3000u}}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset.count() << " ns, master " << master
                                            << ", block " << block);
            AudioGraph graph(graphOptions());
            // Program and note are set a second before t0 so the organ is already sounding when
            // rendering begins; only the gain step gates the output.
            graph.setProgram(0, 121, 16, t0 - 1s);
            noteOn(graph, 0, 60, 100, t0 - 1s);
            if (master) {
                graph.setMasterGain(0.0f, t0 - 1s);
                graph.setMasterGain(1.0f, at(offset));
            } else {
                graph.setNodeGain(0, 0.0f, t0 - 1s);
                graph.setNodeGain(0, 1.0f, at(offset));
            }
            const Stereo out = renderOffline(graph, 0.3, block);
            // E.g. offset 0 gives frame 480, the latency alone.
            const int64_t expected = frameAt(offset + graph.latency());
            // An onset one frame early or late means the gain step was applied at a block edge
            // instead of its frame.
            EXPECT_EQ(out.onset(0.0f), expected);
            // The 64 frames after the onset must be clearly audible, so the step is a real opening
            // and not a stray non-zero sample.
            EXPECT_GT(out.peak(size_t(expected), size_t(expected + 64)), 1e-3f);
        }
    }
}

TEST_F(AudioGraphOffline, NotesStartAtTheSynthBlockEdgeNearestTheirFrame)
{
    // The offsets do not fall on sampler block edges, so the note onset has to be rounded to one.
    const std::chrono::nanoseconds offsets[] = {0ms, 700us, 10ms, 57ms, 200ms};
    for (const auto offset : offsets) {
        // 100-frame pulls do not divide the sampler quantum, so onsets must not depend on how the
        // caller splits the output.
        for (const uint32_t block : {kBlock, 100u}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset.count() << " ns, block " << block);
            AudioGraph graph(graphOptions());
            graph.setProgram(0, 121, 0, t0 - 1s);
            noteOn(graph, 0, 72, 120, at(offset));
            const Stereo out = renderOffline(graph, 0.4, block);
            const int64_t expected = frameAt(offset + graph.latency());
            const int64_t onset = out.onset(1e-6f);
            ASSERT_GE(onset, 0);
            // Notes may start up to one sampler quantum from their ideal frame, unlike gain steps,
            // which are exact.
            EXPECT_LE(std::llabs(onset - expected), int64_t(SamplerNode::kQuantum))
                << "expected " << expected << ", heard " << onset;
        }
    }
}

TEST_F(AudioGraphOffline, LateAndFarFutureMessagesPlayInTheFirstBlock)
{
    struct Case {
        const char* name;
        std::chrono::nanoseconds offset;
    };
    // One message overdue and one far ahead; both are expected to take effect at frame 0 of the
    // next render.
    const Case cases[] = {{"one second late", -1s}, {"an hour ahead", 3600s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioGraph graph(graphOptions());
        graph.setProgram(0, 121, 16, t0);
        noteOn(graph, 0, 60, 100, t0);
        graph.setNodeGain(0, 0.0f, t0);
        // The first render must be fully silent, proving the 0 gain took hold before the message
        // under test is sent.
        EXPECT_EQ(renderOffline(graph, 0.2).peak(), 0.0f);
        const TimePoint later = at(200ms);
        graph.setNodeGain(0, 1.0f, later + c.offset);
        // This render starts where the first ended, at 200 ms, so the message time is judged
        // against a continuing timeline.
        const Stereo out = renderOffline(graph, 0.05, kBlock, later);
        EXPECT_EQ(out.onset(0.0f), 0);
    }
}

TEST_F(AudioGraphOffline, EqualDueTimesApplyInSendingOrder)
{
    // Two messages share one due time; whichever was sent last decides the gain, in both orders.
    for (const bool openLast : {true, false}) {
        AudioGraph graph(graphOptions());
        graph.setProgram(0, 121, 16, t0);
        noteOn(graph, 0, 60, 100, t0);
        graph.setNodeGain(0, openLast ? 0.0f : 1.0f, at(20ms));
        graph.setNodeGain(0, openLast ? 1.0f : 0.0f, at(20ms));
        const Stereo out = renderOffline(graph, 0.2);
        // Only the output from 0.1 s on is checked, well after both messages at 20 ms plus
        // latency.
        if (openLast)
            EXPECT_GT(out.peak(size_t(kRate * 0.1)), 1e-3f);
        else
            EXPECT_EQ(out.peak(size_t(kRate * 0.1)), 0.0f);
    }
}

// --- control input ----------------------------------------------------------------

TEST(AudioGraphControl, RejectsWhatIsNoChannelMessageOrNoNode)
{
    // Two samplers, so valid node indices are 0 and 1.
    AudioGraph graph(graphOptions(2));
    struct Case {
        const char* name;
        int node;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    // These sends carry no due time; the calls use sendMidi's default for it.
    const Case cases[] = {
        {"note on", 1, {0x90, 60, 100}, true},
        {"two messages", 0, {0x90, 60, 100, 0xC0, 5}, true},
        {"status where data belongs, then a message", 0, {0x90, 0x80, 60, 0}, true},
        {"node below range", -1, {0x90, 60, 100}, false},
        {"node above range", 2, {0x90, 60, 100}, false},
        {"nothing", 0, {}, false},
        {"data bytes only", 0, {60, 100}, false},
        {"incomplete", 0, {0x90, 60}, false},
        {"system real-time", 0, {0xF8}, false},
        {"system exclusive", 0, {0xF0, 1, 2, 0xF7}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graph.sendMidi(c.node, c.bytes.data(), c.bytes.size()), c.accepted) << c.name;
    }
    // Bank and program must fit in seven bits, so 128 and 200 are refused.
    EXPECT_FALSE(graph.setProgram(0, 128, 0)) << "bank out of range";
    EXPECT_FALSE(graph.setProgram(0, 121, 200)) << "program out of range";
    EXPECT_FALSE(graph.setNodeGain(5, 1.0f));
    // Drum bank 120 on the second node is a valid selection.
    EXPECT_TRUE(graph.setProgram(1, 120, 0));
}

TEST(AudioGraphControl, FullQueueRefusesUntilTheAudioSideDrainsIt)
{
    auto options = graphOptions();
    // A queue of four messages makes the fifth send overflow; the missing font keeps the test
    // independent of any installed SoundFont.
    options.queueCapacity = 4;
    options.soundFontPath = "/nonexistent/none.sf2";
    // The missing-font console line is captured and discarded so it does not clutter the test
    // output.
    testing::internal::CaptureStderr();
    AudioGraph graph(options);
    testing::internal::GetCapturedStderr();
    const uint8_t bytes[] = {0x90, 60, 100};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(graph.sendMidi(0, bytes, 3, t0));
    EXPECT_FALSE(graph.sendMidi(0, bytes, 3, t0));
    // One 480-frame render lets the audio side consume the queued messages, freeing room for
    // another send.
    renderOffline(graph, 0.01);
    EXPECT_TRUE(graph.sendMidi(0, bytes, 3, t0));
}

TEST_F(AudioGraphOffline, MasterGainThatIsNoVolumeGivesSilence)
{
    // Zero, negative, NaN and infinite gains must all yield exact silence rather than noise or
    // non-finite samples.
    const float gains[] = {0.0f, -0.5f, std::nanf(""), INFINITY, -INFINITY};
    for (const float gain : gains) {
        AudioGraph graph(graphOptions());
        graph.setMasterGain(gain, t0);
        noteOn(graph, 0, 60, 127, t0);
        EXPECT_EQ(renderOffline(graph, 0.3).peak(), 0.0f) << gain;
    }
    AudioGraph graph(graphOptions());
    // A huge but finite gain must still sound, held at or below full scale.
    graph.setMasterGain(1e30f, t0);
    noteOn(graph, 0, 60, 127, t0);
    const float peak = renderOffline(graph, 0.3).peak();
    EXPECT_GT(peak, 0.5f);
    EXPECT_LE(peak, 1.0f);
}

TEST(AudioGraphSoundFont, MissingFontLeavesSoundSilentWithOneConsoleLine)
{
    auto options = graphOptions(AudioGraph::kInternalNodeCount);
    options.soundFontPath = "/nonexistent/GeneralUser.sf2";
    testing::internal::CaptureStderr();
    AudioGraph graph(options);
    const std::string console = testing::internal::GetCapturedStderr();
    // Exactly one newline: a missing font produces one console line, not one per sampler.
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
    EXPECT_NE(console.find("/nonexistent/GeneralUser.sf2"), std::string::npos) << console;
    EXPECT_NE(console.find("silent"), std::string::npos) << console;
    EXPECT_FALSE(graph.hasSoundFont());

    // Program selection still succeeds without a font; only the sound is absent.
    EXPECT_TRUE(graph.setProgram(0, 121, 24, t0));
    noteOn(graph, 0, 60, 127, t0);
    EXPECT_EQ(renderOffline(graph, 0.2).peak(), 0.0f);
}

// --- banks and programs ---------------------------------------------------------

TEST_F(AudioGraphOffline, BankMSBSelectsMelodicOrDrumKitPresets)
{
    // A sampler used on its own, with no graph or queue; messages and program changes apply
    // immediately.
    SamplerNode node(kRate, SharedSoundFont::load(AudioGraph::findSoundFont()));
    ASSERT_TRUE(node.hasSoundFont());
    struct Case {
        uint8_t bank, program;
        // For the nullptr case presetName must stay as it was before the failed selection.
        const char* preset; // part of the preset's name; nullptr: no such preset
    };
    const Case cases[] = {
        {121, 24, "Nylon"}, {121, 0, "Piano"},    {121, 4, "EP"},   {121, 33, "Bass"},
        {120, 0, "Standard"}, {121, 115, "Woodblock"}, {120, 99, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bank) << "/" << int(c.program));
        // Taken per case, so the nullptr case compares against the preset left by the case before
        // it.
        const std::string before = node.presetName();
        EXPECT_EQ(node.selectProgram(c.bank, c.program), c.preset != nullptr);
        if (c.preset)
            EXPECT_NE(node.presetName().find(c.preset), std::string::npos) << node.presetName();
        else
            EXPECT_EQ(node.presetName(), before) << "a failed load keeps the instrument";
    }
}

TEST_F(AudioGraphOffline, ProgramChangeUsesTheBankFromController0)
{
    SamplerNode node(kRate, SharedSoundFont::load(AudioGraph::findSoundFont()));
    // Controller 0 (bank MSB) 120, controller 32 (bank LSB) 0, then program change 0, fed as three
    // separate messages.
    const uint8_t drums[] = {0xB0, 0, 120, 0xB0, 32, 0, 0xC0, 0};
    node.handleMessage(drums, 3);
    node.handleMessage(drums + 3, 3);
    node.handleMessage(drums + 6, 2);
    EXPECT_NE(node.presetName().find("Standard"), std::string::npos) << node.presetName();
    // Only the bank MSB is resent here; program 115 in bank 121 must then give the exact preset
    // name.
    const uint8_t melodic[] = {0xB0, 0, 121, 0xC0, 115};
    node.handleMessage(melodic, 3);
    node.handleMessage(melodic + 3, 2);
    EXPECT_EQ(node.presetName(), "Woodblock");
}

TEST_F(AudioGraphOffline, AllNotesOffReleasesAndAllSoundOffCuts)
{
    // Controller 123 is MIDI all-notes-off, which releases voices; 120 is all-sound-off, which
    // cuts them at once.
    for (const uint8_t controller : {123, 120}) {
        AudioGraph graph(graphOptions());
        graph.setProgram(0, 121, 48, t0); // strings: a long release
        for (uint8_t note : {60, 64, 67}) noteOn(graph, 0, note, 110, t0);
        const uint8_t cc[] = {0xB0, controller, 0};
        graph.sendMidi(0, cc, 3, at(300ms));
        const Stereo out = renderOffline(graph, 0.5);
        // The controller is due at 300 ms and lands at 310 ms with latency; checking from 340 ms
        // (frame 16320) leaves a margin.
        const size_t after = size_t(kRate * 0.34); // 10 ms latency + a little
        if (controller == 120)
            EXPECT_EQ(out.peak(after), 0.0f);
        else
            EXPECT_GT(out.peak(after), 1e-3f) << "notes fade out over their release";
        // Both variants must have sounded before the controller, so silence afterwards means a cut
        // rather than no note.
        EXPECT_GT(out.peak(0, size_t(kRate * 0.3)), 0.01f);
    }
}

// --- a SoundFont loaded in the background ------------------------------------------

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s)
{
    // Polls every 2 ms and gives false once the deadline has passed; there is no final check after
    // that.
    const auto deadline = AudioGraph::Clock::now() + timeout;
    while (!condition()) {
        if (AudioGraph::Clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Until the SoundFont arrives the running graph drops notes without waiting;
// then the program chosen meanwhile is in place and notes sound.
TEST_F(AudioGraphOffline, SoundFontArrivingLaterKeepsTheProgramChosenMeanwhile)
{
    std::promise<SharedSoundFont::Handle> arrival;
    auto options = graphOptions(2);
    // The graph gets a future instead of a loaded font; the test fulfils it later through
    // `arrival`.
    options.soundFont = arrival.get_future().share();
    std::atomic<int> reports{0};
    // Successes add 1 and failures 100, so a total of 1 means exactly one successful report and no
    // failure report.
    options.soundFontLoaded = [&](bool loaded) { reports += loaded ? 1 : 100; };
    AudioGraph graph(options);
    EXPECT_TRUE(graph.hasSoundFont()) << "one is on its way";
    EXPECT_FALSE(graph.isSoundFontReady());
    // Runs on the graph's own thread, so rendering and font delivery happen concurrently with this
    // test.
    ASSERT_TRUE(graph.start());

    graph.setProgram(0, 121, 115);
    graph.setProgram(1, 120, 0); // a drum kit: the bank must be kept too
    const auto sent = AudioGraph::Clock::now();
    noteOn(graph, 0, 60, 127, sent);
    EXPECT_LT(AudioGraph::Clock::now() - sent, 100ms) << "sending never waits for the SoundFont";
    // Gives the running graph time to have processed the early note if it were going to play it.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(graph.node(0).activeVoices(), 0) << "the early note was dropped";

    arrival.set_value(SharedSoundFont::load(AudioGraph::findSoundFont()));
    ASSERT_TRUE(waitFor([&] { return graph.isSoundFontReady(); }));
    // The callback has fired once, for success, by the time readiness is seen.
    EXPECT_EQ(reports.load(), 1);
    noteOn(graph, 0, 62, 127, AudioGraph::Clock::now());
    EXPECT_TRUE(waitFor([&] { return graph.node(0).activeVoices() > 0; }));
    graph.stop();
    // Programs chosen before the font arrived, including the drum bank, are in place after it
    // came.
    EXPECT_EQ(static_cast<SamplerNode&>(graph.node(0)).presetName(), "Woodblock");
    EXPECT_EQ(static_cast<SamplerNode&>(graph.node(1)).presetName(), "Standard");
}

// A server loss stops and restarts the graph on a thread of its own, which may
// cut the samplers' sound just while the loading thread gives them their
// SoundFont: the two take turns (the thread sanitizer build reports a race
// when they do not), and the samplers play afterwards.
TEST_F(AudioGraphOffline, StopOnAnotherThreadTakesTurnsWithTheSoundFontArriving)
{
    std::promise<SharedSoundFont::Handle> arrival;
    auto options = graphOptions(AudioGraph::kInternalNodeCount);
    options.soundFont = arrival.get_future().share();
    AudioGraph graph(options);
    ASSERT_TRUE(graph.start());
    std::atomic<bool> arrived{false};
    std::atomic<int> restarts{0};
    // Relaxed on purpose: the flag must not order the two threads itself.
    std::thread serverLoss([&] {
        while (!arrived.load(std::memory_order_relaxed)) {
            graph.stop();
            graph.start();
            restarts.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Delivers the font only after the stop/start loop has run at least once.
    ASSERT_TRUE(waitFor([&] { return restarts.load(std::memory_order_relaxed) > 0; }));
    arrival.set_value(SharedSoundFont::load(AudioGraph::findSoundFont()));
    // The result is kept rather than asserted, so the flag is set and the thread joined first;
    // leaving the test with the thread still joinable would terminate the process.
    const bool ready = waitFor([&] { return graph.isSoundFontReady(); });
    arrived.store(true, std::memory_order_relaxed);
    serverLoss.join();
    ASSERT_TRUE(ready);

    ASSERT_TRUE(graph.isRunning());
    graph.setProgram(0, 121, 0);
    noteOn(graph, 0, 60, 100, AudioGraph::Clock::now());
    EXPECT_TRUE(waitFor([&] { return graph.node(0).activeVoices() > 0; }));
    graph.stop();
}

TEST(AudioGraphSoundFont, GraphGoesAwayAtOnceWhileItsSoundFontIsStillLoading)
{
    // The promise is never fulfilled and outlives the graph, so destruction cannot rely on the
    // future being broken.
    std::promise<SharedSoundFont::Handle> never;
    auto options = graphOptions(AudioGraph::kInternalNodeCount);
    options.soundFont = never.get_future().share();
    const auto start = AudioGraph::Clock::now();
    {
        AudioGraph graph(options);
        ASSERT_TRUE(graph.start());
        noteOn(graph, 0, 60, 100, AudioGraph::Clock::now());
    }
    // Destroying a running graph whose font never arrives must return promptly instead of waiting
    // for it.
    EXPECT_LT(AudioGraph::Clock::now() - start, 5s);
}

// The SoundFont is parsed once; every graph's samplers play that copy alike.
TEST_F(AudioGraphOffline, SamplersShareOneSoundFont)
{
    const auto font = SharedSoundFont::load(AudioGraph::findSoundFont());
    ASSERT_TRUE(font);
    // A second load of the same path returns the same handle.
    EXPECT_EQ(SharedSoundFont::load(AudioGraph::findSoundFont()), font) << "loaded once";
    // Graphs of different sizes still use that one loaded font, and the first is ready at
    // construction without waiting.
    AudioGraph first(graphOptions(2)), second(graphOptions(1));
    EXPECT_TRUE(first.isSoundFontReady());
    std::vector<Stereo> outputs;
    for (AudioGraph* graph : {&first, &second}) {
        graph->setProgram(0, 121, 24, t0);
        noteOn(*graph, 0, 64, 100, t0);
        outputs.push_back(renderOffline(*graph, 0.3));
    }
    EXPECT_GT(outputs[0].peak(), 0.01f);
    // Same font, program, note and timing must give sample-identical output in both graphs.
    EXPECT_EQ(outputs[0].left, outputs[1].left);
    EXPECT_EQ(outputs[0].right, outputs[1].right);
}

// --- the clock thread -------------------------------------------------------------

TEST_F(AudioGraphOffline, ClockThreadPlaysWithoutServerAndStopSilences)
{
    AudioGraph graph(graphOptions());
    ASSERT_TRUE(graph.start());
    EXPECT_TRUE(graph.isRunning());
    EXPECT_FALSE(graph.isOnJack());
    // A second start while running is refused.
    EXPECT_FALSE(graph.start()) << "already running";
    float buffer[16];
    // While the clock thread owns the graph, an offline pull is refused; renderOffline relies on
    // this being false only when running.
    EXPECT_FALSE(graph.render(buffer, buffer, 16, t0)) << "no offline pull while running";

    graph.setProgram(0, 121, 48);
    noteOn(graph, 0, 60, 100, AudioGraph::Clock::now());
    const auto deadline = AudioGraph::Clock::now() + 2s;
    // Polls up to 2 s for the clock thread to have turned the note into a voice.
    while (graph.node(0).activeVoices() == 0 && AudioGraph::Clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    EXPECT_GT(graph.node(0).activeVoices(), 0) << "the clock thread pulls the graph";

    graph.stop();
    EXPECT_FALSE(graph.isRunning());
    // After stop the graph can be pulled offline again, and the held string note has been cut, not
    // left to release.
    EXPECT_EQ(renderOffline(graph, 0.05).peak(), 0.0f) << "stop cut the note";
    EXPECT_EQ(graph.node(0).activeVoices(), 0);
    // A stopped graph can be started again.
    EXPECT_TRUE(graph.start());
    graph.stop();
}

} // namespace
} // namespace quillaro
