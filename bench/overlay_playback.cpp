// Playing a song with the playback overlay showing, offscreen, at a device
// pixel ratio of 2 unless QT_SCALE_FACTOR says otherwise. Every lane of every
// measure is filled.
//
// BM_OverlayFrame: the overlay over a timeline view 1280 wide plays for 600
// frames paced by itself, from its first picture on, as in the program (under
// the timeline's frame). A frame's time is all the work its frame timer, the
// window's update requests and every event of the overlay's surface windows
// do for it (the beat and scroll, the tile requests, moving the surface, the
// painting and the flushes, the exposes the window system sends); tiles are
// painted on their worker meanwhile, and a frame that finds a tile in view
// still missing counts like any other (`gapFrames` says how many did). With
// centre follow the picture scrolls on every frame and the playback jumps to
// another part of the song every 60 frames; without it the picture stands
// and the playhead moves, back to the song's start every 60 frames so that it
// stays in view. Counters: median and p99 frame time in ms, the
// largest tile memory in MB. A 100- and a 1,000-measure song should give the
// same figures.
//
// BM_OverlayPlayToFirstFrame: the timeline view 1280 wide; from the play
// command to the overlay standing in for the lanes with its first frame. The
// live timeline repaints after each stop before the next play.

#include "WidgetBenchSupport.h"
#include "model/PlaybackControllers.h"
#include "model/TimelineSnapshotCache.h"
#include "ui/overlay/PictureSurface.h"
#include "ui/overlay/PlaybackOverlayView.h"
#include "ui/overlay/SnapshotTileStore.h"
#include "ui/timeline/TimelineView.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

using namespace quillaro;

namespace {

// Times the frames of one overlay: each tick of its frame timer, the update
// requests of its window and the events of its surface and the surface's clip
// (exposes, paints, moves) that follow, up to the next tick.
class FrameTimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    void watch(QWidget* widget)
    {
        watched_ = widget;
        open_ = false;
        openNs_ = 0;
        frames_.clear();
        gapFrames_ = 0;
        gap_ = false;
    }
    /// The frames closed so far (the last one closes at the next tick).
    const std::vector<std::int64_t>& frames() const { return frames_; }
    int gapFrames() const { return gapFrames_; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!watched_)
            return QApplication::notify(receiver, event);
        const bool tick = event->type() == QEvent::Timer && receiver == watched_;
        const bool flush = event->type() == QEvent::UpdateRequest &&
                           (receiver == watched_->window() || receiver == watched_->window()->windowHandle());
        const auto* overlay = qobject_cast<PlaybackOverlayView*>(watched_);
        const QObject* surface = overlay ? overlay->surface() : nullptr;
        const bool surfaceEvent = surface && (receiver == surface || receiver == surface->parent());
        if (event->type() == QEvent::Paint && (receiver == watched_ || receiver == surface) && overlay) {
            const double left = overlay->currentScrollX();
            if (!overlay->tiles().isReady(left, left + overlay->width()))
                gap_ = true;
        }
        // (What a timed event sends on is timed with it.)
        if ((!tick && !flush && !surfaceEvent) || timing_)
            return QApplication::notify(receiver, event);
        if (tick && open_) {
            frames_.push_back(openNs_);
            openNs_ = 0;
            gapFrames_ += gap_ ? 1 : 0;
            gap_ = false;
        }
        open_ = open_ || tick;
        QElapsedTimer timer;
        timer.start();
        timing_ = true;
        const bool result = QApplication::notify(receiver, event);
        timing_ = false;
        openNs_ += timer.nsecsElapsed();
        return result;
    }

private:
    QWidget* watched_ = nullptr;
    bool open_ = false;
    bool timing_ = false;
    bool gap_ = false;
    std::int64_t openNs_ = 0;
    std::vector<std::int64_t> frames_;
    int gapFrames_ = 0;
};

FrameTimingApplication& application()
{
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", "2");
    return bench::ensureWidgetApplication<FrameTimingApplication>("bench_overlay_playback");
}

double percentileMs(std::vector<std::int64_t> ns, double fraction)
{
    if (ns.empty())
        return 0;
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(ns.size() - 1));
    std::nth_element(ns.begin(), ns.begin() + static_cast<std::ptrdiff_t>(at), ns.end());
    return static_cast<double>(ns[at]) / 1e6;
}

void BM_OverlayFrame(benchmark::State& state)
{
    FrameTimingApplication& app = application();
    const auto measures = static_cast<std::size_t>(state.range(0));
    const bool centreFollow = state.range(1) != 0;
    auto model = bench::makeSong(measures, true);
    model->useGPUPlaybackOverlay.set(true);
    model->isCenterFollowEnabled.set(centreFollow);
    TimelineScrollController::shared().updateScroll(0, 0);
    PlaybackOverlayView::install();

    auto view = std::make_unique<TimelineView>(*model, nullptr);
    view->resize(1280, view->sizeHint().height());
    view->show();
    QCoreApplication::processEvents();
    model->play();
    while (!view->isOverlayCovering())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    auto* overlay = qobject_cast<PlaybackOverlayView*>(view->playbackOverlay());
    app.watch(overlay);

    const double totalBeats = 4.0 * static_cast<double>(measures);
    constexpr std::size_t framesPerPlace = 60;
    std::size_t place = 0;
    std::size_t largestTileBytes = 0;
    for (auto _ : state) {
        const std::size_t before = app.frames().size();
        if (before > 0 && before % framesPerPlace == 0 && place != before / framesPerPlace) {
            // With centre follow somewhere else in the song (0.7, 0.4, 0.1,
            // 0.8 … of its length); without, back to the start, which stays
            // in view.
            place = before / framesPerPlace;
            model->seek(centreFollow ? totalBeats * static_cast<double>((place * 7) % 10) / 10.0 : 0.0);
        }
        while (app.frames().size() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(static_cast<double>(app.frames().back()) / 1e9);
        largestTileBytes = std::max(largestTileBytes, overlay->tiles().bytes());
    }
    state.counters["median_ms"] = percentileMs(app.frames(), 0.5);
    state.counters["p99_ms"] = percentileMs(app.frames(), 0.99);
    state.counters["gapFrames"] = app.gapFrames();
    state.counters["tileMB"] = static_cast<double>(largestTileBytes) / (1 << 20);
    state.counters["scale"] = overlay->devicePixelRatioF();

    app.watch(nullptr);
    model->stop();
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TimelineView::setPlaybackOverlayFactory({});
    TimelineScrollController::shared().updateScroll(0, 0);
}

void BM_OverlayPlayToFirstFrame(benchmark::State& state)
{
    application();
    const auto measures = static_cast<std::size_t>(state.range(0));
    auto model = bench::makeSong(measures, true);
    model->useGPUPlaybackOverlay.set(true);
    TimelineScrollController::shared().updateScroll(0, 0);
    PlaybackOverlayView::install();

    TimelineView view(*model, nullptr);
    view.resize(1280, view.sizeHint().height());
    view.show();
    QCoreApplication::processEvents();

    std::vector<std::int64_t> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        model->play();
        while (!view.isOverlayCovering())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        times.push_back(timer.nsecsElapsed());
        state.SetIterationTime(static_cast<double>(times.back()) / 1e9);
        // The live timeline comes back and repaints before the next play.
        model->stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    state.counters["median_ms"] = percentileMs(times, 0.5);
    state.counters["max_ms"] = percentileMs(times, 1.0);
    TimelineView::setPlaybackOverlayFactory({});
}

// One tile painted off the frame path: the header column, or four measures.
// Wall time: the pool thread paints, the benchmark's thread waits.
void BM_OverlayTilePaint(benchmark::State& state)
{
    FrameTimingApplication& app = application();
    auto model = bench::makeSong(100, true);
    TimelineSnapshotCache::shared().prepareSnapshot(*model);
    const auto picture = TimelineSnapshotCache::shared().snapshot();
    const int key = static_cast<int>(state.range(0));
    const double scale = app.devicePixelRatio();
    for (auto _ : state) {
        // On a thread of the pool, as the overlay paints them.
        QImage image;
        QSemaphore done;
        QThreadPool::globalInstance()->start([&] {
            image = SnapshotTileStore::paintTile(*picture, key, scale);
            done.release();
        });
        done.acquire();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["scale"] = scale;
}

BENCHMARK(BM_OverlayTilePaint)
    ->ArgNames({"tile"})
    ->Arg(SnapshotTileStore::headerKey)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayFrame)
    ->ArgNames({"measures", "centreFollow"})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Iterations(600)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayPlayToFirstFrame)
    ->ArgNames({"measures"})
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
