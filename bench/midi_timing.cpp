// Timing of MIDI output through a private jackd: a 120 bpm run of sixteenth
// notes is played by an 8 ms tick (as the sequencer plays), a receiving
// client turns each note-on's frame into a time with jack_frames_to_time,
// and the deviation from the ideal grid (after removing the constant
// latency) is reported in milliseconds.
//
//   BM_MIDITiming/dueTimes:1  - messages carry the grid time they were due
//   BM_MIDITiming/tickTimes:0 - for scale: messages carry the tick's own time

#include "audio/MIDIManager.h"
#include "platform/SerialQueue.h"

#include "../tests/support/PrivateJackServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace quillaro;
using Clock = std::chrono::steady_clock;

constexpr int kNotes = 64;
constexpr int kFirstNote = 32;
constexpr auto kSixteenth = std::chrono::milliseconds(125);  // 120 bpm
constexpr auto kTick = std::chrono::milliseconds(8);

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double pos = p * double(v.size() - 1);
    const auto lo = std::size_t(std::floor(pos));
    const auto hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - double(lo));
}

void BM_MIDITiming(benchmark::State& state) {
    const bool useDueTimes = state.range(0) == 1;
    testing::PrivateJackServer server(testing::PrivateJackServer::uniqueName(), 256, /*synchronous=*/false);
    if (!server.start()) {
        state.SkipWithError("jackd did not start");
        return;
    }
    auto manager = MIDIManager::makeSystemManager();
    manager->selectedDestinationId.set("virtual:QuillaroOut1");
    testing::MIDIReceiver receiver;
    if (!receiver.ok() || !receiver.connectFrom("QuillaroClient:QuillaroOut1")) {
        state.SkipWithError("receiver could not connect");
        return;
    }

    std::vector<double> deviationsMs;
    int lost = 0;
    for (auto _ : state) {
        const std::size_t before = receiver.count();
        const auto start = Clock::now() + std::chrono::milliseconds(100);
        std::atomic<int> next{0};
        {
            SerialQueue sequencer("bench.sequencer");
            auto timer = sequencer.scheduleRepeating(kTick, [&] {
                const auto now = Clock::now();
                for (int i = next; i < kNotes && start + i * kSixteenth <= now; i = ++next) {
                    const auto due = useDueTimes ? start + i * kSixteenth : now;
                    const auto note = std::uint8_t(kFirstNote + i);  // the note tells its place in the run
                    manager->sendTrackNoteOn(0, 1, note, 100, 1, true, false, due);
                    manager->sendTrackNoteOff(0, 1, note, 1, true, false, due + std::chrono::milliseconds(60));
                }
            });
            while (next < kNotes) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            timer.cancel();
            sequencer.sync([] {});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        std::vector<double> offsets;
        const auto events = receiver.events();
        for (std::size_t i = before; i < events.size(); ++i) {
            const int index = int(events[i].bytes[1]) - kFirstNote;
            if ((events[i].bytes[0] & 0xF0) == 0x90 && index >= 0 && index < kNotes)
                offsets.push_back(double(events[i].timeUs) - double(index) * 125000.0);
        }
        // A note can be lost when the dummy driver overruns a cycle.
        lost += kNotes - int(offsets.size());
        if (offsets.empty()) {
            state.SkipWithError("no note arrived");
            return;
        }
        const double latency = percentile(offsets, 0.5);
        for (double o : offsets) deviationsMs.push_back(std::abs(o - latency) / 1000.0);
    }
    state.counters["median_ms"] = percentile(deviationsMs, 0.5);
    state.counters["p99_ms"] = percentile(deviationsMs, 0.99);
    state.counters["max_ms"] = *std::max_element(deviationsMs.begin(), deviationsMs.end());
    state.counters["lost"] = lost;
    manager->shutdownForAppTermination();
}

BENCHMARK(BM_MIDITiming)->ArgName("dueTimes")->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MIDITiming)->ArgName("tickTimes")->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
