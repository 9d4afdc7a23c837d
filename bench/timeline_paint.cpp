// Painting the timeline while it scrolls: one frame moves the scroll by a few
// points, lets the strips build and drop their columns, and renders the whole
// timeline view into an image offscreen. A 10-measure and a 1,000-measure song
// should cost the same per frame, because only the visible columns exist; so
// should a song whose every lane (chord positions, melody, rhythm guitar,
// percussion) is filled.

#include "WidgetBenchSupport.h"
#include "core/TimelineScrollGeometry.h"
#include "model/PlaybackControllers.h"
#include "ui/timeline/TimelineView.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>

using namespace quillaro;
using bench::makeSong;

namespace {

void paintWhileScrolling(benchmark::State& state, bool filled)
{
    bench::ensureWidgetApplication("bench_timeline_paint");
    const auto measures = static_cast<std::size_t>(state.range(0));
    auto model = makeSong(measures, filled);
    auto& scroll = TimelineScrollController::shared();
    scroll.updateScroll(0, 0);

    TimelineView view(*model, nullptr);
    view.resize(1280, view.sizeHint().height());
    view.show();
    QCoreApplication::processEvents();

    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    const double maxScroll = model->maxTimelineScrollOffsetX();
    const std::int64_t lastColumn = lastTimelineColumn(static_cast<int>(measures));
    constexpr double pointsPerFrame = 23; // about 1,400 pt a second at 60 frames
    double offset = 0;
    for (auto _ : state) {
        offset += pointsPerFrame;
        if (offset > maxScroll)
            offset = 0;
        scroll.updateScroll(offset, scrollTargetIndex(offset, maxScroll, lastColumn));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QPainter painter(&frame);
        view.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["columnsBuilt"] =
        static_cast<double>(TimelineVisibleRangeController::shared().visibleEnd -
                            TimelineVisibleRangeController::shared().visibleStart + 1);
    scroll.updateScroll(0, 0);
}

void BM_TimelinePaintWhileScrolling(benchmark::State& state) { paintWhileScrolling(state, false); }
void BM_TimelinePaintWhileScrollingEveryLaneFilled(benchmark::State& state) { paintWhileScrolling(state, true); }

BENCHMARK(BM_TimelinePaintWhileScrolling)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TimelinePaintWhileScrollingEveryLaneFilled)
    ->Arg(10)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace
