// Painting the timeline while it scrolls: one frame moves the scroll by a few
// points, lets the strips build and drop their columns, and renders the whole
// timeline view into an image offscreen. A 10-measure and a 1,000-measure song
// should cost the same per frame, because only the visible columns exist; so
// should a song whose every lane (chord positions, melody, rhythm guitar,
// percussion) is filled.

#include "audio/MIDIManager.h"
#include "core/NoteEventGeneration.h"
#include "core/TimelineScrollGeometry.h"
#include "model/PlaybackControllers.h"
#include "model/TimelineModel.h"
#include "platform/NullMIDIBackend.h"
#include "ui/Palette.h"
#include "ui/timeline/TimelineView.h"

#include "../tests/support/SilentSoundEngine.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

using namespace quillaro;

namespace {


// An offscreen Qt application in a temporary home with a silent sound engine.
// It is kept to the end of the process: destroying a QApplication during the
// exit handlers crashes.
void ensureApplication()
{
    static QTemporaryDir home;
    static QApplication* app = nullptr;
    if (app)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    static int argc = 1;
    static char name[] = "bench_timeline_paint";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    applyDarkAppearance();
    MIDIManager::setSharedFactory([] {
        return std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(), std::make_unique<testing::SilentSynth>());
    });
}

// Every lane of a measure holds notes: a melody line, rhythm-guitar strokes
// and percussion hits beside the chord position.
void fillLanes(MeasureBlock& m, std::size_t index)
{
    m.guitar2Notes.clear();
    m.rhythmGuitarNotes.clear();
    m.percussionNotes.clear();
    for (std::int64_t step = 0; step < 8; ++step) {
        const auto pitch = static_cast<std::uint8_t>(64 + (step * 3 + std::int64_t(index)) % 14);
        m.guitar2Notes.emplace_back(Uuid::random(), step, pitch, 1 + step % 2, Guitar2Note::kDefaultVelocity);
        m.rhythmGuitarNotes.emplace_back(Uuid::random(), kAllRhythmGuitarRoles[std::size_t(step) % 4], step, 1);
    }
    for (std::int64_t step = 0; step < 12; ++step)
        m.percussionNotes.emplace_back(Uuid::random(), kAllPercussionRoles[std::size_t(step) % 3], step, 1);
}

std::unique_ptr<TimelineModel> makeSong(std::size_t measures, bool filled)
{
    auto model = std::make_unique<TimelineModel>();
    model->blocks.mutate([&](MeasureList& list) {
        const MeasureList pattern = list;
        list = MeasureList();
        for (std::size_t i = 0; i < measures; ++i) {
            MeasureBlock copy = pattern.empty() ? MeasureBlock(MeasureBlockInit{}) : pattern[i % pattern.size()];
            copy.id = Uuid::random();
            if (filled)
                fillLanes(copy, i);
            list.push_back(std::move(copy));
        }
    });
    return model;
}

void paintWhileScrolling(benchmark::State& state, bool filled)
{
    ensureApplication();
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
