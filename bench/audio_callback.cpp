#include "platform/audio/AudioGraph.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace quillaro;

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kFrames = 256;
constexpr int kVoicesPerSampler = 64;

// Pulls blocks while feeding sustained string notes to every sampler until
// each plays kVoicesPerSampler voices (or as close as its notes allow).
struct LoadedGraph {
    AudioGraph graph;
    std::vector<float> left, right;
    CycleClock clock;
    int64_t block = 0;

    LoadedGraph()
        : graph([] {
            AudioGraph::Options o;
            o.sampleRate = kRate;
            o.blockFrames = kFrames;
            o.latency = std::chrono::nanoseconds::zero();
            return o;
        }())
        , left(kFrames)
        , right(kFrames)
    {
        clock.start = AudioGraph::Clock::now();
        clock.sampleRate = kRate;
        clock.frames = kFrames;
        for (int node = 0; node < graph.nodeCount(); ++node) {
            graph.setProgram(node, 121, 48, clock.start); // strings: looped, they sustain
            graph.setNodeGain(node, 0.85f, clock.start);
            graph.setSamplerGainDB(node, 3.5f, clock.start);
        }
        graph.setMasterGain(0.8f, clock.start);
        pull();
        for (int node = 0; node < graph.nodeCount(); ++node) {
            for (uint8_t note = 28; note < 120 && graph.node(node).activeVoices() < kVoicesPerSampler; ++note) {
                const uint8_t on[] = {0x90, note, 90};
                graph.sendMidi(node, on, 3, now());
                pull();
            }
        }
    }

    AudioGraph::TimePoint now() const { return clock.timeOf(block * kFrames); }

    void pull()
    {
        CycleClock c = clock;
        c.start = now();
        graph.render(left.data(), right.data(), kFrames, c.start);
        ++block;
    }

    int voices()
    {
        int total = 0;
        for (int node = 0; node < graph.nodeCount(); ++node) total += graph.node(node).activeVoices();
        return total;
    }
};

} // namespace

// One audio callback: 7 samplers x 64 voices at 48 kHz, 256 frames, through the
// mixer and the limiter. Argument: MIDI messages per callback, spread over it
// (expression controllers, so the voice count stays while every message splits
// its sampler's render).
static void BM_AudioCallback(benchmark::State& state)
{
    LoadedGraph g;
    const int messages = int(state.range(0));
    const auto spacing = std::chrono::nanoseconds(int64_t(double(kFrames) / kRate * 1e9 / (messages + 1)));
    int sent = 0;
    for (auto _ : state) {
        for (int m = 0; m < messages; ++m, ++sent) {
            const uint8_t expression[] = {0xB0, 11, uint8_t(100 + sent % 27)};
            g.graph.sendMidi(sent % g.graph.nodeCount(), expression, 3, g.now() + spacing * (m + 1));
        }
        g.pull();
        benchmark::DoNotOptimize(g.left.data());
    }
    const double period = double(kFrames) / kRate;
    // Share of one core: the callback's CPU time over the time its audio lasts
    // (CPU time, so other work on a busy machine does not count).
    state.counters["core_share"] =
        benchmark::Counter(double(state.iterations()) * period,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = g.voices();
}
BENCHMARK(BM_AudioCallback)
    ->Arg(0)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// One block of 256 frames through a limiter held at the output ceiling by a
// loud chord: what each limiter adds to a callback.
static void BM_PeakLimiterBlock(benchmark::State& state)
{
    PeakLimiter limiter(kRate, 0.005f, 0.06f, 0.0f, PeakLimiter::kOutputCeilingDB);
    std::vector<float> chord(static_cast<size_t>(kRate)), left(kFrames), right(kFrames);
    for (size_t i = 0; i < chord.size(); ++i)
        for (const double hz : {82.4, 110.0, 146.8, 196.0, 246.9, 329.6})
            chord[i] += 0.9f * float(std::sin(2.0 * M_PI * hz * double(i) / kRate));
    size_t at = 0;
    for (auto _ : state) {
        std::copy_n(chord.begin() + std::ptrdiff_t(at), kFrames, left.begin());
        std::copy_n(chord.begin() + std::ptrdiff_t(at), kFrames, right.begin());
        at = (at + kFrames) % (chord.size() - kFrames);
        limiter.process(left.data(), right.data(), kFrames);
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK(BM_PeakLimiterBlock)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
