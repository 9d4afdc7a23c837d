// Cost of one sequencer tick (8 ms of song at 120 bpm) on songs of 10 to
// 10,000 measures of the default parts; the cost must not grow with the song.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/NoteEventGeneration.h"
#include "model/Sequencer.h"
#include "platform/ManualClock.h"

namespace quillaro {
namespace {

// Counts each note-on and note-off and ignores their arguments, so the benchmark times the
// sequencer and not an output.
class CountingOutput : public SequencerOutput {
public:
    void sendTrackNoteOn(std::int64_t, std::uint8_t, std::uint8_t, std::uint8_t, std::int64_t,
                         bool, bool, double) override
    {
        ++messages;
    }
    void sendTrackNoteOff(std::int64_t, std::uint8_t, std::uint8_t, std::int64_t, bool, bool,
                          double) override
    {
        ++messages;
    }
    // Accumulates over the whole run; BM_SequencerTick divides it by the iteration count.
    std::int64_t messages = 0;
};

// Four tracks. Index 3 gets channel 10 and the others get channels 1 to 3. The fifth argument is i
// + 1 capped at 3, so the values are 1, 2, 3, 3.
std::vector<Track> benchTracks()
{
    std::vector<Track> tracks;
    // Indexed by track number, so the fourth track is the percussion one.
    const InternalInstrument instruments[] = {InternalInstrument::gutGuitar, InternalInstrument::piano,
                                              InternalInstrument::gutGuitar, InternalInstrument::pandeiro};
    for (int i = 0; i < 4; ++i)
        tracks.emplace_back(Uuid::random(), "track", static_cast<std::uint8_t>(i == 3 ? 10 : i + 1),
                            i + 1 > 3 ? 3 : i + 1, false, instruments[i], 0.85f, std::nullopt,
                            "#FFFFFF", "guitars");
    return tracks;
}

// Every measure: a six-string chord struck in eighths, eight melody notes, the
// default strokes and twelve percussion hits.
SharedList<MeasureBlock> benchSong(int measures, const std::vector<Track>& tracks)
{
    // Built once from the tracks and reused for every measure's regeneration.
    const auto context = ArrangementContext::make(tracks, RhythmStyle::straight8, nullptr);
    SharedList<MeasureBlock> list;
    for (int m = 0; m < measures; ++m) {
        MeasureBlock b{MeasureBlockInit{}};
        b.guitarNotes = {40, 47, 52, 56, 59, 64};
        for (int s = 0; s < 8; ++s)
            b.guitar2Notes.emplace_back(Uuid::random(), s, static_cast<std::uint8_t>(64 + s), 1, 95);
        for (int s = 0; s < 12; ++s)
            b.percussionNotes.emplace_back(Uuid::random(), kAllPercussionRoles[s % 3], s, 1);
        // Measures 6, 13, 20 and so on get divisor 2, so the song is not a run of equal measures.
        b.lengthDivisor = (m % 7 == 6) ? 2 : 1;
        // Fills the measure's generated events before it is moved into the list, so the ticks read
        // stored events.
        regenerateArrangements(b, context);
        list.push_back(std::move(b));
    }
    return list;
}

// range(0) is the song length in measures. Each timed iteration is one advance of the manual clock
// by one tick interval.
void BM_SequencerTick(benchmark::State& state)
{
    const int measures = static_cast<int>(state.range(0));
    // Shared and const, and captured by reference in the song callback, so every call hands the
    // sequencer the same song.
    const auto tracks = std::make_shared<const std::vector<Track>>(benchTracks());
    const auto blocks =
        std::make_shared<const SharedList<MeasureBlock>>(benchSong(measures, *tracks));
    ManualClock clock;
    CountingOutput output;
    SequencerTransport transport;
    transport.isPlaying = true;
    Sequencer sequencer(
        clock, output, [&] { return PlaybackSong{blocks, tracks}; }, [&] { return transport; },
        nullptr);
    // From the middle of the song; the first tick builds the beat table once.
    sequencer.start(clock.seconds(), SongPositions::of(*blocks).totalBeats() / 2, 120);
    // Runs that first tick before the timed loop, so the loop times only later ticks.
    clock.advance(Sequencer::tickInterval);
    for (auto _ : state)
        clock.advance(Sequencer::tickInterval);
    sequencer.stop();
    // Total messages divided by iterations. Example: 3,000 messages over 1,000 iterations gives 3
    // per tick.
    state.counters["messages/tick"] =
        benchmark::Counter(static_cast<double>(output.messages) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SequencerTick)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_RegenerateOneMeasure(benchmark::State& state)
{
    const auto tracks = benchTracks();
    const auto context = ArrangementContext::make(tracks, RhythmStyle::straight8, nullptr);
    // A copy of the one measure of a one-measure song, so it already carries its events, and each
    // iteration regenerates over them.
    MeasureBlock block = benchSong(1, tracks)[0];
    for (auto _ : state) {
        regenerateArrangements(block, context);
        benchmark::DoNotOptimize(block.eventsByTrack);
    }
}
BENCHMARK(BM_RegenerateOneMeasure)->Unit(benchmark::kMicrosecond);

// Builds positions for range(0) measures, all with divisor 1, on every iteration.
void BM_SongPositionsBuild(benchmark::State& state)
{
    std::vector<int> divisors(static_cast<size_t>(state.range(0)), 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(SongPositions(divisors));
}
BENCHMARK(BM_SongPositionsBuild)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillaro
