// Saving and loading a 1,000-measure project file: the whole command each
// time (document capture, encoding, atomic write and the autosave mirror; read,
// decoding, apply with regenerated note events and the autosave mirror).

#include "audio/MIDIManager.h"
#include "model/FretboardModel.h"
#include "model/ProjectManager.h"
#include "model/TimelineModel.h"
#include "platform/NullMIDIBackend.h"

#include "../tests/support/SilentSoundEngine.h"
#include "BenchApplication.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace quillaro;

namespace {

// The number of measures the Song constructor grows the timeline to.
constexpr std::size_t kMeasures = 1000;

// The returned folder is where the save and load benchmarks write Long.qlr.
QString ensureApplication() { return bench::ensureApplication("bench_project_io"); }

struct Song {
    TimelineModel timeline;
    FretboardModel fretboard;
    // Built on the null MIDI backend and the silent synth, so no device or sound output is
    // involved in the commands.
    std::shared_ptr<MIDIManager> midi =
        std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(), std::make_unique<testing::SilentSynth>());

    Song()
    {
        // The measures already in the list are cycled through as templates until the list holds
        // kMeasures. With 4 starting measures, the copies are made from measures 0, 1, 2, 3, 0 and
        // so on, giving 996 copies.
        timeline.blocks.mutate([](MeasureList& list) {
            // The size is read once before appending, so i % samples only picks starting measures
            // and never a copy.
            const std::size_t samples = list.size();
            for (std::size_t i = 0; list.size() < kMeasures; ++i) {
                MeasureBlock copy = list[i % samples];
                copy.id = Uuid::random();
                // This gives every copy two melody notes in place of whatever the template had.
                copy.guitar2Notes = {Guitar2Note(Uuid::random(), 0, 64, 2, 95),
                                     Guitar2Note(Uuid::random(), 4, 67, 2, 95)};
                list.push_back(std::move(copy));
            }
        });
        // Called once, after the mutate has appended every copy.
        timeline.updateArrangementsForAllBlocks();
    }
};

void BM_SaveProject(benchmark::State& state)
{
    const QString folder = ensureApplication();
    Song song;
    const QString path = folder + "/Long.qlr";
    for (auto _ : state) {
        // Each iteration overwrites the same file. A failed save marks the run as an error, but
        // the loop still finishes.
        if (!ProjectManager::shared().saveProject(path, song.timeline, song.fretboard, *song.midi))
            state.SkipWithError("the save failed");
    }
    state.counters["measures"] = static_cast<double>(song.timeline.blocks.get().size());
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LoadProject(benchmark::State& state)
{
    const QString folder = ensureApplication();
    Song song;
    const QString path = folder + "/Long.qlr";
    // The file is written once before timing so the loop has something to load. Without it, the
    // benchmark stops here.
    if (!ProjectManager::shared().saveProject(path, song.timeline, song.fretboard, *song.midi)) {
        state.SkipWithError("the save failed");
        return;
    }
    for (auto _ : state) {
        // Each iteration loads into the same models the file was saved from, replacing their
        // contents.
        if (!ProjectManager::shared().loadProject(path, song.timeline, song.fretboard, *song.midi))
            state.SkipWithError("the load failed");
    }
    state.counters["measures"] = static_cast<double>(song.timeline.blocks.get().size());
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

namespace {

// The parts of the two commands.
void BM_EncodeDocument(benchmark::State& state)
{
    ensureApplication();
    Song song;
    // The document is captured once outside the loop, so only encode is timed.
    const ProjectDocument document =
        ProjectManager::shared().exportDocument(song.timeline, song.fretboard, *song.midi, std::nullopt);
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = document.encode().bytes.size();
    // The size of the last encoding, reported as a counter.
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeDocument)->Unit(benchmark::kMillisecond);

void BM_DecodeDocument(benchmark::State& state)
{
    ensureApplication();
    Song song;
    // The encoded text is built once, so the loop times decode alone.
    const std::string bytes =
        ProjectManager::shared().exportDocument(song.timeline, song.fretboard, *song.midi, std::nullopt).encode().bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectDocument::decode(bytes));
}
BENCHMARK(BM_DecodeDocument)->Unit(benchmark::kMillisecond);

void BM_ApplyDocument(benchmark::State& state)
{
    ensureApplication();
    Song song;
    const ProjectDocument document =
        ProjectManager::shared().exportDocument(song.timeline, song.fretboard, *song.midi, std::nullopt);
    for (auto _ : state)
        ProjectManager::shared().applyDocument(document, song.timeline, song.fretboard, *song.midi);
}
BENCHMARK(BM_ApplyDocument)->Unit(benchmark::kMillisecond);

} // namespace
