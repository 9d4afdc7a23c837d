// Opening a long project as the user meets it: the program's window is shown
// (offscreen), then one open reads and decodes the file, applies it to the
// models with their per-measure updates, lets the views rebuild and lay out,
// and paints the whole window once. The time is how long the window is
// blocked. Songs of 1,000 and 10,000 measures, every lane filled, four tracks.

#include "WidgetBenchSupport.h"
#include "model/FretboardModel.h"
#include "model/ProjectManager.h"
#include "ui/MainWindow.h"

#include <QFile>
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

using namespace quillaro;

namespace {

std::atomic<long> qtWarnings{0};
QtMessageHandler previousHandler = nullptr;

void countingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg)
        ++qtWarnings;
    // The first few are shown, so that their kind can be read.
    if (type != QtWarningMsg || qtWarnings <= 3)
        previousHandler(type, context, message);
}

// Writes a song of `measures` measures to a project file in the temporary home.
QString writeProject(std::size_t measures, MIDIManager& midi)
{
    const QString path = bench::useTemporaryHome() + QStringLiteral("/Long%1.qlr").arg(measures);
    if (QFile::exists(path))
        return path;
    auto song = bench::makeSong(measures, true);
    FretboardModel fretboard;
    song->updateArrangementsForAllBlocks();
    if (!ProjectManager::shared().saveProject(path, *song, fretboard, midi))
        return {};
    return path;
}

void BM_OpenProjectInWindow(benchmark::State& state)
{
    bench::ensureWidgetApplication("bench_project_open");
    const auto measures = static_cast<std::size_t>(state.range(0));
    MIDIManager& midi = MIDIManager::shared();
    const QString path = writeProject(measures, midi);
    if (path.isEmpty()) {
        state.SkipWithError("the project could not be written");
        return;
    }

    MainWindow window(midi);
    window.resize(MainWindow::defaultWidth, MainWindow::defaultHeight);
    window.show();
    QCoreApplication::processEvents();
    window.repaint();

    previousHandler = qInstallMessageHandler(countingHandler);
    qtWarnings = 0;
    for (auto _ : state) {
        if (!ProjectManager::shared().loadProject(path, window.timeline(), window.fretboard(), midi))
            state.SkipWithError("the open failed");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        window.repaint();
    }
    qInstallMessageHandler(previousHandler);
    state.counters["measures"] = static_cast<double>(window.timeline().blocks.get().size());
    state.counters["qtWarnings"] = static_cast<double>(qtWarnings.load());
}
BENCHMARK(BM_OpenProjectInWindow)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
