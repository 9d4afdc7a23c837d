// Writing the Standard MIDI File of a 1,000-measure song with four parts.

#include "core/NoteEventGeneration.h"
#include "core/SMFExport.h"

#include <benchmark/benchmark.h>

using namespace quillaro;

namespace {

struct Song {
    std::vector<Track> tracks;
    std::vector<MeasureBlock> blocks;
};

Track partTrack(const char* name, uint8_t channel, InternalInstrument instrument)
{
    return Track(Uuid::random(), name, channel, 1, false, instrument, 0.85f, std::nullopt, "#FFFFFF", "guitars");
}

// Every measure has a six-string chord, an eight-note melody, the default
// rhythm strokes and a twelve-step percussion groove; every fifth measure is a
// half measure. With `storeEvents` the measures carry their generated events.
Song song(int measures, bool storeEvents)
{
    Song s;
    s.tracks = {partTrack("ギター押し位置", 1, InternalInstrument::gutGuitar),
                partTrack("主旋律/アドリブ", 2, InternalInstrument::piano),
                partTrack("リズム和音", 3, InternalInstrument::gutGuitar),
                partTrack("パーカッション", 10, InternalInstrument::cajonKit)};
    const auto context = ArrangementContext::make(s.tracks, RhythmStyle::straight8, nullptr);
    for (int m = 0; m < measures; ++m) {
        MeasureBlockInit init;
        init.id = Uuid::random();
        init.guitarNotes = {40, 47, 52, 55, 59, 64};
        for (int step = 0; step < 8; ++step)
            init.guitar2Notes.push_back(Guitar2Note(Uuid::random(), step, static_cast<uint8_t>(64 + (m + step) % 12),
                                                    1, 95));
        std::vector<PercussionNote> groove;
        for (int step = 0; step < 12; ++step)
            groove.push_back(PercussionNote(Uuid::random(), static_cast<PercussionRole>(step % 3), step, 1));
        init.percussionNotes = groove;
        init.lengthDivisor = m % 5 == 4 ? 2 : 1;
        MeasureBlock block(init);
        if (storeEvents)
            regenerateArrangements(block, context);
        s.blocks.push_back(std::move(block));
    }
    return s;
}

void BM_MultitrackFile(benchmark::State& state)
{
    const Song s = song(static_cast<int>(state.range(0)), true);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto file = multitrackSMFData(s.blocks, s.tracks, 120);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MultitrackFile)->Arg(1000)->Unit(benchmark::kMillisecond);

// One track's file where no measure stores its events: they are generated.
void BM_TrackFileGenerated(benchmark::State& state)
{
    const Song s = song(static_cast<int>(state.range(0)), false);
    const auto context = ArrangementContext::make(s.tracks, RhythmStyle::straight8, nullptr);
    for (auto _ : state) {
        auto file = trackSMFData(s.blocks, s.tracks, 120, s.tracks[2].id, context);
        benchmark::DoNotOptimize(file->data.data());
    }
}
BENCHMARK(BM_TrackFileGenerated)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
