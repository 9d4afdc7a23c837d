/*
 * Two SerialQueue benchmarks: the cost of a synchronous round trip through the queue's thread, and
 * how late an 8 ms repeating timer fires against its absolute deadlines. The timer benchmark keeps
 * a single list of lateness samples across its iterations, sorts it, and reports the median, 99th
 * percentile and maximum as counters.
 */
#include "platform/SerialQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace quillaro;
using namespace std::chrono_literals;

// Round trip of a task through the queue thread.
static void BM_SerialQueueSyncRoundTrip(benchmark::State& state)
{
    // Made once, outside the timed loop, so only the round trips are measured.
    SerialQueue queue("bench.sync");
    int n = 0;
    // sync returns only after the task has run on the queue thread, so each timed iteration is one
    // full hand-over and return.
    for (auto _ : state)
        queue.sync([&] { ++n; });
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_SerialQueueSyncRoundTrip);

// Lateness of an 8 ms repeating timer against its absolute deadlines over
// 125 ticks (one second); reported as counters in microseconds.
static void BM_SerialQueueTimerLateness(benchmark::State& state)
{
    std::vector<double> lateUs;
    for (auto _ : state) {
        SerialQueue queue("bench.timer");
        std::mutex m;
        std::vector<std::chrono::steady_clock::time_point> ticks;
        // Taken before the timer is scheduled, so deadline k is start + k × 8 ms and tick 0 is
        // measured against start itself.
        const auto start = std::chrono::steady_clock::now();
        TimerHandle timer = queue.scheduleRepeating(8ms, [&] {
            std::lock_guard lock(m);
            ticks.push_back(std::chrono::steady_clock::now());
        });
        // One second at 8 ms gives about 125 ticks.
        std::this_thread::sleep_for(1s);
        timer.cancel();
        // This empty task queues behind any tick already queued, so ticks is read only after those
        // ticks have run.
        queue.sync([] {});
        for (std::size_t k = 0; k < ticks.size(); ++k) {
            // Example: k = 3 gives start + 24 ms, and a tick at start + 24.4 ms gives 400 µs.
            const auto deadline = start + k * 8ms;
            lateUs.push_back(std::chrono::duration<double, std::micro>(ticks[k] - deadline).count());
        }
    }
    std::sort(lateUs.begin(), lateUs.end());
    state.counters["median_late_us"] = lateUs[lateUs.size() / 2];
    // With 125 samples, the median is index 62 and the 99th percentile is index 123.
    state.counters["p99_late_us"] = lateUs[lateUs.size() * 99 / 100];
    state.counters["max_late_us"] = lateUs.back();
}
BENCHMARK(BM_SerialQueueTimerLateness)->Iterations(1)->Unit(benchmark::kMillisecond);
