// Hosted LV2 instruments: the audio thread's cost of four plug-in slots, a
// slot swap as the owner thread sees it, discovery and state capture.

#include "audio/AUPluginHostHelper.h"
#include "platform/audio/AudioGraph.h"
#include "platform/lv2/Lv2PluginNode.h"
#include "platform/lv2/Lv2World.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quillaro;

namespace {

constexpr uint32_t kFrames = 256;
const char* const kUris[] = {"http://drobilla.net/plugins/mda/Piano", "http://drobilla.net/plugins/mda/EPiano",
                             "http://drobilla.net/plugins/mda/JX10", "http://drobilla.net/plugins/mda/DX10"};

AudioGraph::Options graphOptions()
{
    AudioGraph::Options o;
    o.samplerCount = 0;
    o.blockFrames = kFrames;
    o.latency = std::chrono::nanoseconds::zero();
    return o;
}

// One 256-frame block of the graph with an MDA instrument in each of the four
// slots, each holding a six-note chord.
void BM_FourPluginSlotsBlock(benchmark::State& state)
{
    AudioGraph graph(graphOptions());
    for (int slot = 0; slot < 4; ++slot) {
        auto node = Lv2PluginNode::create(kUris[slot], graph.sampleRate());
        if (!node) {
            state.SkipWithError("mda-lv2 is not installed");
            return;
        }
        graph.setPluginNode(slot, node);
        for (uint8_t note : {40, 47, 52, 56, 59, 64}) {
            const uint8_t on[] = {0x90, note, 100};
            graph.sendPluginMidi(slot, on, 3);
        }
    }
    std::vector<float> l(kFrames), r(kFrames);
    auto t = AudioGraph::Clock::now();
    const auto period = std::chrono::duration_cast<AudioGraph::Clock::duration>(
        std::chrono::duration<double>(kFrames / graph.sampleRate()));
    for (auto _ : state) {
        graph.render(l.data(), r.data(), kFrames, t);
        t += period;
        benchmark::DoNotOptimize(l.data());
    }
}
BENCHMARK(BM_FourPluginSlotsBlock)->Unit(benchmark::kMicrosecond);

// Replacing a slot's instance while the graph is not rendering.
void BM_PluginSlotSwap(benchmark::State& state)
{
    AudioGraph graph(graphOptions());
    auto a = Lv2PluginNode::create(kUris[0], graph.sampleRate());
    auto b = Lv2PluginNode::create(kUris[0], graph.sampleRate());
    if (!a || !b) {
        state.SkipWithError("mda-lv2 is not installed");
        return;
    }
    bool flip = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(graph.setPluginNode(0, (flip = !flip) ? a : b));
    }
}
BENCHMARK(BM_PluginSlotSwap);

void BM_DiscoverInstruments(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(AUPluginHostHelper::shared().discoverInstrumentPlugins());
}
BENCHMARK(BM_DiscoverInstruments)->Unit(benchmark::kMillisecond);

void BM_CaptureState(benchmark::State& state)
{
    auto node = Lv2PluginNode::create(kUris[2], 48000.0);
    if (!node) {
        state.SkipWithError("mda-lv2 is not installed");
        return;
    }
    for (auto _ : state) {
        auto turtle = node->saveState();
        benchmark::DoNotOptimize(AUPluginHostHelper::encodeState(*turtle));
    }
}
BENCHMARK(BM_CaptureState)->Unit(benchmark::kMicrosecond);

} // namespace
