// Chord naming and voicing search over every formula on every root.

#include "core/ChordVoicingEngine.h"
#include "core/FretboardTheory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <string>
#include <vector>

namespace {

using quillaro::ChordVoicingEngine;
using quillaro::FretboardTheory;

// The 39 formulas × 12 roots.
const std::vector<std::string>& chordNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto& formula : FretboardTheory::chordFormulas()) {
            for (int root = 0; root < 12; ++root)
                all.push_back(FretboardTheory::pitchClassName(static_cast<std::uint8_t>(root)) + formula.suffix);
        }
        return all;
    }();
    return names;
}

// Every voicing position the search offers for those chords.
const std::vector<std::vector<int>>& positions()
{
    static const std::vector<std::vector<int>> all = [] {
        std::vector<std::vector<int>> frets;
        for (const auto& name : chordNames()) {
            for (const auto& candidate : *ChordVoicingEngine::shared().canonicalCandidates(name))
                frets.push_back(candidate.frets);
        }
        return frets;
    }();
    return all;
}

void BM_AnalyzeChordBase(benchmark::State& state)
{
    const auto& all = positions();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FretboardTheory::analyzeChordBase(all[i]));
        i = (i + 1) % all.size();
    }
    state.counters["positions"] = static_cast<double>(all.size());
}
BENCHMARK(BM_AnalyzeChordBase)->Repetitions(5)->ReportAggregatesOnly(true);

// The display name (base name plus voicing number) with the voicing lists cached.
void BM_DisplayName(benchmark::State& state)
{
    const auto& all = positions();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FretboardTheory::analyzeChord(all[i]));
        i = (i + 1) % all.size();
    }
}
BENCHMARK(BM_DisplayName)->Repetitions(5)->ReportAggregatesOnly(true);

// One canonical voicing search with curation and numbering, no cache.
void BM_VoicingSearchUncached(benchmark::State& state)
{
    const auto& names = chordNames();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChordVoicingEngine::computeCanonicalCandidates(names[i]));
        i = (i + 1) % names.size();
    }
    state.counters["chords"] = static_cast<double>(names.size());
}
BENCHMARK(BM_VoicingSearchUncached)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Per-chord search times (best of three each): median and worst, then the
// worst chord searched again and again.
void BM_VoicingSearchPerChord(benchmark::State& state)
{
    const auto& names = chordNames();
    std::vector<std::pair<double, std::string>> times;
    for (const auto& name : names) {
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(ChordVoicingEngine::computeCanonicalCandidates(name));
            best = std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        times.emplace_back(best, name);
    }
    std::sort(times.begin(), times.end());
    const auto& worst = times.back();
    for (auto _ : state)
        benchmark::DoNotOptimize(ChordVoicingEngine::computeCanonicalCandidates(worst.second));
    state.counters["chord_median_us"] = times[times.size() / 2].first;
    state.counters["chord_p90_us"] = times[times.size() * 9 / 10].first;
    state.counters["chord_worst_us"] = worst.first;
    state.SetLabel("worst " + worst.second);
}
BENCHMARK(BM_VoicingSearchPerChord)->Unit(benchmark::kMicrosecond)->Iterations(50);

// The search for an unnamed shape's sound (six pitch classes: the widest custom search).
void BM_CustomSearchUncached(benchmark::State& state)
{
    const std::vector<int> reference{0, 2, 2, 1, 3, 3};
    for (auto _ : state)
        benchmark::DoNotOptimize(ChordVoicingEngine::computeCustomCandidates(reference, std::nullopt));
}
BENCHMARK(BM_CustomSearchUncached)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
