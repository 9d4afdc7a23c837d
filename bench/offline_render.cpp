// The offline export of a 64-measure song (the sample progression sixteen
// times, four tracks, 120 bpm, 128 s of music).
//
// BM_OfflineRender64Measures: the render alone into a WAV file. The "realtime"
// counter is the music's seconds rendered per second of wall time.
//
// BM_ExportVsFluidSynth: alternating in one process, the full MP3 export
// (render streamed into the encoder) and `fluidsynth -ni -F` rendering the
// program's own MIDI file of the same song with the same SoundFont. Reports
// the median seconds of each and export / fluidsynth. Run it also under
// `taskset -c 0` for the figure on one core (fluidsynth inherits the mask).
//
// Both hold the SoundFont the way the running program's live samplers do.

#include "core/ExportPlan.h"
#include "core/MP3Encoder.h"
#include "core/SMFExport.h"
#include "model/OfflineExportRender.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/SharedSoundFont.h"

#include "../tests/support/SampleSong.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace quillaro;

namespace {

struct Bench {
    std::vector<Track> tracks = test::sampleSongTracks();
    std::vector<MeasureBlock> blocks = test::sampleSongBlocks(tracks, 16);
    ExportPlan plan = ExportPlan::make(blocks, tracks, 120.0, 0.8f, 0, int(blocks.size()) - 1, false,
                                       [](int) { return false; });
    std::string soundFontPath = AudioGraph::findSoundFont();
    SharedSoundFont::Handle liveCopy = SharedSoundFont::load(soundFontPath);
    std::string folder;

    Bench()
    {
        folder = (std::filesystem::temp_directory_path() / "quillaro-bench-XXXXXX").string();
        if (!mkdtemp(folder.data())) folder.clear();
    }
    ~Bench()
    {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_OfflineRender64Measures(benchmark::State& state)
{
    Bench bench;
    if (bench.folder.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string wav = bench.folder + "/render.wav";
    for (auto _ : state) renderOfflineDLS(bench.plan, wav);
    state.counters["realtime"] =
        benchmark::Counter(bench.plan.musicDurationSec * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["events"] = double(bench.plan.events.size());
}

void BM_ExportVsFluidSynth(benchmark::State& state)
{
    Bench bench;
    const auto encoder = MP3Encoder::findMP3Encoder("");
    const bool haveFluidSynth = MP3Encoder::isExecutableFile("/usr/bin/fluidsynth");
    if (bench.folder.empty() || !encoder || !haveFluidSynth || bench.soundFontPath.empty()) {
        state.SkipWithError("needs a temporary folder, lame or ffmpeg, /usr/bin/fluidsynth and a SoundFont");
        return;
    }
    const std::string midi = bench.folder + "/song.mid";
    {
        const std::vector<uint8_t> data = multitrackSMFData(bench.blocks, bench.tracks, 120.0);
        std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    const std::string fluidsynth = "/usr/bin/fluidsynth -ni -q -r 44100 -F '" + bench.folder + "/fs.wav' '"
                                   + bench.soundFontPath + "' '" + midi + "' >/dev/null 2>&1";
    std::vector<double> exportTimes, fluidSynthTimes;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const auto failure = exportOfflineMP3(bench.plan, *encoder, bench.folder + "/song.mp3", {});
        exportTimes.push_back(secondsSince(start));
        if (failure) {
            state.SkipWithError(failure->description.c_str());
            return;
        }
        start = std::chrono::steady_clock::now();
        if (std::system(fluidsynth.c_str()) != 0) {
            state.SkipWithError("fluidsynth failed");
            return;
        }
        fluidSynthTimes.push_back(secondsSince(start));
    }
    const double exportMedian = median(exportTimes);
    const double fluidSynthMedian = median(fluidSynthTimes);
    state.counters["export_s"] = exportMedian;
    state.counters["fluidsynth_s"] = fluidSynthMedian;
    state.counters["ratio"] = exportMedian / fluidSynthMedian;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    state.counters["cores"] = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
}

} // namespace

BENCHMARK(BM_OfflineRender64Measures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_ExportVsFluidSynth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
