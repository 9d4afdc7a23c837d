/*
 * Times three notification paths of Published: a set seen by 0, 1 or 4 subscribers, an assignment
 * to one of 29 fields that each feed a single observeAll callback, and an in-place mutate of a
 * 1,000-entry list watched by a before-and-after observer.
 */
#include "core/Published.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quillaro;

// One assignment with N plain subscribers.
static void BM_PublishedSet(benchmark::State& state)
{
    Published<int> field;
    // The returned Subscription values stay in subs until the function returns, so every
    // subscriber is in place for the whole timed loop.
    std::vector<Subscription> subs;
    int sink = 0;
    for (int i = 0; i < state.range(0); ++i)
        subs.push_back(field.subscribe([&](const int& v) { sink += v; }));
    int v = 0;
    for (auto _ : state)
        field.set(++v);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_PublishedSet)->Arg(0)->Arg(1)->Arg(4);

// A watcher of 29 fields (the undo recorder's list), one field assigned.
static void BM_ObserveAllAssignment(benchmark::State& state)
{
    std::vector<std::unique_ptr<Published<int>>> fields;
    for (int i = 0; i < 29; ++i)
        fields.push_back(std::make_unique<Published<int>>());
    int signals = 0;
    SubscriptionBag bag;
    for (auto& f : fields)
        bag.add(observeAll([&] { ++signals; }, *f));
    int v = 0;
    for (auto _ : state) {
        ++v;
        // v % 29 walks the fields in turn; for example, v = 30 assigns fields[1].
        fields[static_cast<std::size_t>(v % 29)]->set(v);
    }
    benchmark::DoNotOptimize(signals);
}
BENCHMARK(BM_ObserveAllAssignment);

// An in-place change of a 1,000-entry list with a previous-value observer.
static void BM_MutateWithPreviousValue(benchmark::State& state)
{
    Published<std::vector<int>> list(std::vector<int>(1000, 1));
    std::size_t seen = 0;
    // Each call adds both sizes, so every mutate of the 1,000-entry list adds 2,000 to seen.
    auto sub = list.subscribeChange([&](const auto& before, const auto& after) { seen += before.size() + after.size(); });
    for (auto _ : state)
        list.mutate([](std::vector<int>& v) { v[0]++; });
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_MutateWithPreviousValue);
