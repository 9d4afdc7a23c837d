// Encode and decode time of a 1,000-measure song with filled measures:
// records to JSON text and back, and the record <-> JSON tree step alone.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/MeasureBlock.h"

namespace {

using namespace quillaro;

constexpr int kMeasures = 1000;

// A measure as the editors leave it: a chord, eight melody notes on a
// 16-step grid, eight strokes, twelve percussion hits and the generated events
// of all four tracks (about 64).
MeasureBlock filledMeasure(int index, const std::vector<Uuid>& tracks)
{
    static const char* chords[] = {"C", "G", "Am", "F", "Dm7", "E7", "Cmaj7_2", "x-3-2-0-1-0"};
    std::vector<Guitar2Note> melody;
    for (int i = 0; i < 8; ++i)
        melody.emplace_back(Uuid::random(), i * 2, static_cast<std::uint8_t>(60 + (index + i) % 12), 2, 95);
    std::vector<RhythmGuitarNote> strokes;
    for (int i = 0; i < 8; ++i)
        strokes.emplace_back(Uuid::random(), kAllRhythmGuitarRoles[i % 4], i, 1);
    std::vector<PercussionNote> hits;
    for (int i = 0; i < 12; ++i)
        hits.emplace_back(Uuid::random(), kAllPercussionRoles[i % 3], i, 1);

    std::map<Uuid, std::vector<NoteEvent>> events;
    const int eventCounts[] = {24, 8, 20, 12};
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        std::vector<NoteEvent>& list = events[tracks[t]];
        for (int i = 0; i < eventCounts[t]; ++i)
            list.emplace_back(Uuid::random(), static_cast<std::uint8_t>(40 + (i * 7) % 40), 100,
                              i * 4.0 / eventCounts[t] + 0.013, 0.4375);
    }
    return MeasureBlock({
        .id = Uuid::random(),
        .chordName = chords[index % 8],
        .guitarFrets = {-1, 3, 2, 0, 1, 0},
        .guitarNotes = {48, 52, 55, 60, 64},
        .baseFret = 1,
        .guitar2Subdivisions = 16,
        .guitar2Notes = std::move(melody),
        .guitar2PatternName = "メロディ1",
        .guitar2DisplayPitch = 64,
        .rhythmSubdivisions = 8,
        .rhythmGuitarNotes = std::move(strokes),
        .rhythmGuitarPatternName = "8ビート",
        .percussionSubdivisions = 12,
        .percussionNotes = std::move(hits),
        .percussionPatternName = "サンバ",
        .percussionInstrument = InternalInstrument::pandeiro,
        .eventsByTrack = std::move(events),
        .chordByTrack = {{tracks[0], chords[index % 8]}, {tracks[1], "休符"}},
        .lengthDivisor = index % 16 == 15 ? 2 : 1,
    });
}

const std::vector<MeasureBlock>& song()
{
    static const std::vector<MeasureBlock> measures = [] {
        std::vector<Uuid> tracks{Uuid::random(), Uuid::random(), Uuid::random(), Uuid::random()};
        std::vector<MeasureBlock> out;
        for (int i = 0; i < kMeasures; ++i)
            out.push_back(filledMeasure(i, tracks));
        return out;
    }();
    return measures;
}

nlohmann::json encodeTree(const std::vector<MeasureBlock>& measures)
{
    return jsonwrite::array(measures, [](const MeasureBlock& m) { return m.toJson(); });
}

std::vector<MeasureBlock> decodeTree(const nlohmann::json& tree)
{
    return jsonread::array(tree, MeasureBlock::fromJson);
}

// Records to pretty-printed text, as a project document is written.
void BM_EncodeSong(benchmark::State& state)
{
    const auto& measures = song();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = encodeTree(measures).dump(2);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Text to records, as a project document is read.
void BM_DecodeSong(benchmark::State& state)
{
    const std::string text = encodeTree(song()).dump(2);
    for (auto _ : state) {
        std::vector<MeasureBlock> measures = decodeTree(nlohmann::json::parse(text));
        benchmark::DoNotOptimize(measures.data());
    }
}

// Records to a JSON tree only (undo snapshots and documents share this step).
void BM_EncodeSongTree(benchmark::State& state)
{
    const auto& measures = song();
    for (auto _ : state) {
        nlohmann::json tree = encodeTree(measures);
        benchmark::DoNotOptimize(&tree);
    }
}

// A JSON tree to records only.
void BM_DecodeSongTree(benchmark::State& state)
{
    const nlohmann::json tree = encodeTree(song());
    for (auto _ : state) {
        std::vector<MeasureBlock> measures = decodeTree(tree);
        benchmark::DoNotOptimize(measures.data());
    }
}

} // namespace

BENCHMARK(BM_EncodeSong)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_DecodeSong)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_EncodeSongTree)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_DecodeSongTree)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
