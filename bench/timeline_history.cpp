// Undo history of a long song: the commit that follows each edit, and the
// memory the full undo stack holds.

#include "model/TimelineModel.h"

#include "BenchApplication.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>

using namespace quillaro;

namespace {

// Song length. editMeasure also takes its measure index modulo this.
constexpr std::size_t kMeasures = 1000;
constexpr int kEdits = 100;

// Sets up the bench application that TimelineModel needs before a model is made.
void ensureApplication() { bench::ensureApplication("bench_timeline_history"); }

// Pads the new model's measure list with copies of its first measure, each with a fresh id, up to
// kMeasures. It then resets the history snapshot, so the padding is not an undo step.
std::unique_ptr<TimelineModel> makeLongSong()
{
    ensureApplication();
    auto model = std::make_unique<TimelineModel>();
    model->blocks.mutate([](MeasureList& list) {
        // The list must start with at least one measure. The sample is copied once, before the
        // list grows.
        const MeasureBlock sample = list[0];
        while (list.size() < kMeasures) {
            MeasureBlock copy = sample;
            copy.id = Uuid::random();
            list.push_back(std::move(copy));
        }
    });
    model->resetHistorySnapshot();
    return model;
}

void editMeasure(TimelineModel& model, int edit)
{
    // 37 and 1000 share no factor, so edits 0 to 99 touch 100 different measures: 0, 37, 74, and
    // so on, with edit 28 giving 36.
    const auto index = static_cast<std::size_t>(edit * 37) % kMeasures;
    model.blocks.mutate([&](MeasureList& list) {
        MeasureBlock& block = list.edit(index);
        // The last fret alternates between 3 and 1, and the name carries the edit number, so each
        // edit changes the measure.
        block.guitarFrets = {3, 2, 0, 0, 0, edit % 2 == 0 ? 3 : 1};
        block.chordName = "G" + std::to_string(edit);
        model.generateArrangements(block);
    });
}

// The edit runs with timing paused, so only the commit that follows it is timed. Each repetition
// builds its own model.
void BM_CommitAfterEdit(benchmark::State& state)
{
    auto model = makeLongSong();
    int edit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        editMeasure(*model, edit++);
        state.ResumeTiming();
        model->commitPendingSnapshotIfNeeded();
    }
    // The undo entries the repetition's commits left on the stack.
    state.counters["undoEntries"] = static_cast<double>(model->undoCount.get());
}
BENCHMARK(BM_CommitAfterEdit)->Iterations(kEdits)->Repetitions(5)->Unit(benchmark::kMicrosecond);

// The heap bytes in use, read before and after 100 edit-and-commit pairs. The long song itself is
// built before the first reading and so is not counted.
void BM_UndoStackMemory(benchmark::State& state)
{
    double megabytes = 0;
    for (auto _ : state) {
        auto model = makeLongSong();
        const auto before = mallinfo2().uordblks;
        for (int edit = 0; edit < kEdits; ++edit) {
            editMeasure(*model, edit);
            model->commitPendingSnapshotIfNeeded();
        }
        const auto after = mallinfo2().uordblks;
        // Example: 5,242,880 bytes gives 5.0 MB.
        megabytes = static_cast<double>(after - before) / (1024.0 * 1024.0);
        benchmark::DoNotOptimize(model->undoCount.get());
    }
    state.counters["undoStackMB"] = megabytes;
}
BENCHMARK(BM_UndoStackMemory)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// Commits 100 edits first, then alternates undo and redo. The stack never runs empty, and 100
// iterations give 50 undos and 50 redos of the last edit.
void BM_UndoOfOneEdit(benchmark::State& state)
{
    auto model = makeLongSong();
    for (int edit = 0; edit < kEdits; ++edit) {
        editMeasure(*model, edit);
        model->commitPendingSnapshotIfNeeded();
    }
    bool back = true;
    for (auto _ : state) {
        if (back)
            model->undo();
        else
            model->redo();
        back = !back;
    }
}
BENCHMARK(BM_UndoOfOneEdit)->Iterations(100)->Repetitions(5)->Unit(benchmark::kMicrosecond);

} // namespace
