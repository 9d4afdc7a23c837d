/*
 * Checks that an AudioTapRing attached to an AudioGraph gets the rendered stereo output unchanged,
 * cut into pieces of AudioTapRing::kFrames frames, each stamped with its start time. It also
 * checks that a full ring drops and counts pieces instead of holding up the render. A third test
 * checks that taking a tap off while the graph's own thread runs waits for any capture still in
 * progress. setTap hands back the tap it replaces, and the tests use that to check each handover.
 */
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioTap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quillaro {
namespace {

using namespace std::chrono_literals;

// A fixed render start, so the expected start of each piece can be worked out from it with a
// CycleClock.
const AudioGraph::TimePoint t0 = AudioGraph::TimePoint{} + 1000s;

// One sampler at 48000 frames per second with no latency, which matches the CycleClock built from
// t0, 48000.0 and 0 in the first test.
AudioGraph::Options oneSampler()
{
    AudioGraph::Options o;
    o.samplerCount = 1;
    o.sampleRate = 48000.0;
    o.latency = 0ms;
    return o;
}

// The ring's pieces joined again, with the time of each.
struct Collected {
    std::vector<float> left, right;
    std::vector<AudioGraph::TimePoint> starts;
};

// Drains every piece the ring holds, in order, joining the samples and keeping each piece's start;
// an empty ring gives empty vectors.
Collected collect(AudioTapRing& ring)
{
    Collected c;
    ring.drain([&](const AudioTapRing::Block& b) {
        c.starts.push_back(b.start);
        c.left.insert(c.left.end(), b.left, b.left + b.frames);
        c.right.insert(c.right.end(), b.right, b.right + b.frames);
    });
    return c;
}

TEST(AudioTap, SeesExactlyWhatTheGraphPutsOutWithTheTimeOfEveryPiece)
{
    AudioGraph graph(oneSampler());
    auto ring = std::make_shared<AudioTapRing>();
    EXPECT_EQ(graph.setTap(ring), nullptr);
    graph.setProgram(0, 121, 0, t0);
    const uint8_t on[] = {0x90, 60, 110};
    graph.sendMidi(0, on, 3, t0);

    // A cycle longer than one piece is cut into pieces.
    const uint32_t frames = AudioTapRing::kFrames * 2 + 100;
    std::vector<float> left(frames), right(frames);
    ASSERT_TRUE(graph.render(left.data(), right.data(), frames, t0));

    const Collected c = collect(*ring);
    EXPECT_EQ(c.left, left);
    EXPECT_EQ(c.right, right);
    ASSERT_EQ(c.starts.size(), 3u);
    const CycleClock clock{t0, 48000.0, 0};
    // Piece i starts i × kFrames frames after t0.
    for (size_t i = 0; i < c.starts.size(); ++i) EXPECT_EQ(c.starts[i], clock.timeOf(int64_t(i * AudioTapRing::kFrames)));

    // Removed: the tap is handed back and hears nothing more.
    EXPECT_EQ(graph.setTap(nullptr), ring);
    // The next cycle starts where the first one ended, at frame `frames` on the same clock.
    ASSERT_TRUE(graph.render(left.data(), right.data(), frames, clock.timeOf(frames)));
    EXPECT_TRUE(collect(*ring).left.empty());
}

TEST(AudioTap, FullRingDropsPiecesInsteadOfWaiting)
{
    AudioGraph graph(oneSampler());
    // Room for 4 pieces; six pieces' worth is rendered with nothing draining, so 2 are dropped and
    // 4 × kFrames samples remain.
    auto ring = std::make_shared<AudioTapRing>(4);
    graph.setTap(ring);
    std::vector<float> left(AudioTapRing::kFrames * 6), right(left.size());
    ASSERT_TRUE(graph.render(left.data(), right.data(), uint32_t(left.size()), t0));
    EXPECT_EQ(ring->droppedBlocks(), 2u);
    EXPECT_EQ(collect(*ring).left.size(), AudioTapRing::kFrames * 4);
}

TEST(AudioTap, RemovingWhileTheClockThreadRunsWaitsForTheCycleInsideTheTap)
{
    // A tap that dawdles in the audio thread; removal must not return while
    // that cycle still uses it.
    struct SlowTap final : AudioTap {
        std::atomic<bool> inside{false};
        std::atomic<int> calls{0};
        void capture(const float*, const float*, const CycleClock&) noexcept override
        {
            inside = true;
            ++calls;
            std::this_thread::sleep_for(2ms);
            inside = false;
        }
    };
    AudioGraph::Options o = oneSampler();
    o.soundFontPath = "/nonexistent.sf2";
    // Short cycles make capture run often, so removals below are likely to meet a capture in
    // progress.
    o.blockFrames = 64;
    AudioGraph graph(o);
    auto tap = std::make_shared<SlowTap>();
    graph.setTap(tap);
    ASSERT_TRUE(graph.start());
    while (tap->calls < 20) std::this_thread::sleep_for(1ms);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(graph.setTap(nullptr), tap);
        // setTap(nullptr) returns only after a capture in progress has finished, so the tap is
        // never found mid-capture.
        EXPECT_FALSE(tap->inside);
        graph.setTap(tap);
        std::this_thread::sleep_for(1ms);
    }
    graph.stop();
}

} // namespace
} // namespace quillaro
