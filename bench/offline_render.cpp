// Offline render of a 64-measure song (the sample progression sixteen times,
// four tracks, 120 bpm) into a WAV file: the whole export's render step,
// SoundFont loading included. The "realtime" counter is the music's seconds
// rendered per second of wall time (goal: 30 or more on one core).

#include "core/ExportPlan.h"
#include "model/OfflineExportRender.h"

#include "../tests/support/SampleSong.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace quillaro;

namespace {

void BM_OfflineRender64Measures(benchmark::State& state)
{
    const auto tracks = test::sampleSongTracks();
    const auto blocks = test::sampleSongBlocks(tracks, 16);
    const ExportPlan plan = ExportPlan::make(blocks, tracks, 120.0, 0.8f, 0, int(blocks.size()) - 1, false,
                                             [](int) { return false; });
    std::string folder = (std::filesystem::temp_directory_path() / "quillaro-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string wav = folder + "/render.wav";
    for (auto _ : state) renderOfflineDLS(plan, wav);
    state.counters["realtime"] =
        benchmark::Counter(plan.musicDurationSec * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["events"] = double(plan.events.size());
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(BM_OfflineRender64Measures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
