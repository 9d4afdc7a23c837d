// Timing of MIDI output through a private jackd: a receiving client turns
// each note-on's frame into a time with jack_frames_to_time, and the
// deviation from the ideal grid of sixteenths at 120 bpm (after removing the
// constant latency) is reported in milliseconds.
//
//   BM_MIDITiming/dueTimes:1  - the song: a run of notes played by an 8 ms
//                               tick (as the sequencer plays), each message
//                               carrying the grid time it was due
//   BM_MIDITiming/tickTimes:0 - for scale: messages carry the tick's own time
//   BM_PreviewTiming          - a percussion pattern of sixteenths looped by
//                               the pattern preview clock
//   BM_PlayStart/overlay:1    - the first 16 notes of the song after the
//                               model's play() in the program's window, shown,
//                               with the playback overlay on (overlay:0, off);
//                               first_ms is the first note's deviation (median
//                               over the runs), first_max_ms the largest

#include "audio/MIDIManager.h"
#include "model/MIDIManagerSequencerOutput.h"
#include "model/PatternPreviewSyncEngine.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "ui/MainWindow.h"
#include "ui/overlay/PlaybackOverlayView.h"

#include "../tests/support/PrivateJackServer.h"
#include "WidgetBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace quillaro;
using Clock = std::chrono::steady_clock;

constexpr int kNotes = 64;
constexpr int kFirstNote = 32;
constexpr auto kSixteenth = std::chrono::milliseconds(125);  // 120 bpm
constexpr double kSixteenthUs = 125000.0;
constexpr auto kTick = std::chrono::milliseconds(8);

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double pos = p * double(v.size() - 1);
    const auto lo = std::size_t(std::floor(pos));
    const auto hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - double(lo));
}

// A private server keeping its own pace, a system sound engine on it without
// internal sound, and a receiver on one of its numbered sources.
struct TimingRig {
    testing::PrivateJackServer server{testing::PrivateJackServer::uniqueName(), 256, /*synchronous=*/false};
    std::shared_ptr<MIDIManager> manager;
    std::unique_ptr<testing::MIDIReceiver> receiver;

    bool start(benchmark::State& state, const char* source) {
        if (!server.start()) {
            state.SkipWithError("jackd did not start");
            return false;
        }
        manager = MIDIManager::makeSystemManager();
        manager->internalAudioEnabled.set(false);
        receiver = std::make_unique<testing::MIDIReceiver>();
        if (!receiver->ok() || !receiver->connectFrom(source)) {
            state.SkipWithError("receiver could not connect");
            return false;
        }
        return true;
    }
    ~TimingRig() {
        if (manager) manager->shutdownForAppTermination();
    }

    // Note-on offsets (µs) from the grid of the events received since
    // `first`; `indexOf` gives an event's place in the run (or -1).
    template <class IndexOf>
    std::vector<double> offsetsSince(std::size_t first, IndexOf indexOf) const {
        std::vector<double> offsets;
        const auto events = receiver->events();
        for (std::size_t i = first; i < events.size(); ++i) {
            if ((events[i].bytes[0] & 0xF0) != 0x90 || events[i].bytes[2] == 0) continue;
            const int index = indexOf(events[i]);
            if (index >= 0 && index < kNotes) offsets.push_back(double(events[i].timeUs) - double(index) * kSixteenthUs);
        }
        return offsets;
    }
};

// Collects the deviations of each run and reports their percentiles.
struct Deviations {
    std::vector<double> ms;
    int lost = 0;

    // False (and the benchmark skipped) when nothing arrived.
    bool add(benchmark::State& state, const std::vector<double>& offsetsUs, int sent = kNotes) {
        // A note can be lost when the dummy driver overruns a cycle.
        lost += sent - int(offsetsUs.size());
        if (offsetsUs.empty()) {
            state.SkipWithError("no note arrived");
            return false;
        }
        const double latency = percentile(offsetsUs, 0.5);
        for (double o : offsetsUs) ms.push_back(std::abs(o - latency) / 1000.0);
        return true;
    }
    void report(benchmark::State& state) const {
        if (ms.empty()) return;
        state.counters["median_ms"] = percentile(ms, 0.5);
        state.counters["p99_ms"] = percentile(ms, 0.99);
        state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
        state.counters["lost"] = lost;
    }
};

void BM_MIDITiming(benchmark::State& state) {
    const bool useDueTimes = state.range(0) == 1;
    TimingRig rig;
    if (!rig.start(state, "QuillaroClient:QuillaroOut1")) return;
    rig.manager->selectedDestinationId.set("virtual:QuillaroOut1");

    Deviations deviations;
    for (auto _ : state) {
        const std::size_t before = rig.receiver->count();
        const auto start = Clock::now() + std::chrono::milliseconds(100);
        std::atomic<int> next{0};
        {
            SerialQueue sequencer("bench.sequencer");
            auto timer = sequencer.scheduleRepeating(kTick, [&] {
                const auto now = Clock::now();
                for (int i = next; i < kNotes && start + i * kSixteenth <= now; i = ++next) {
                    const auto due = useDueTimes ? start + i * kSixteenth : now;
                    const auto note = std::uint8_t(kFirstNote + i);  // the note tells its place in the run
                    rig.manager->sendTrackNoteOn(0, 1, note, 100, 1, true, false, due);
                    rig.manager->sendTrackNoteOff(0, 1, note, 1, true, false, due + std::chrono::milliseconds(60));
                }
            });
            while (next < kNotes) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            timer.cancel();
            sequencer.sync([] {});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!deviations.add(state, rig.offsetsSince(before, [](const testing::MIDIReceiver::Event& e) {
                return int(e.bytes[1]) - kFirstNote;
            })))
            return;
    }
    deviations.report(state);
}

void BM_PreviewTiming(benchmark::State& state) {
    // The model's song output goes nowhere; only the preview sounds.
    bench::ensureWidgetApplication("bench_midi_timing");
    const QString home = bench::useTemporaryHome();
    TimingRig rig;
    if (!rig.start(state, "QuillaroClient:QuillaroOut3")) return;  // the percussion track's port

    UserDefaults defaults(home + "/preview-timing.ini");
    SerialQueue queue("bench.patternpreview");
    MIDIManagerPreviewOutput output(rig.manager);
    MelodyPatternPreviewPlayer melody;
    RhythmPatternPreviewPlayer rhythm(defaults, {});
    PercussionPatternPreviewPlayer percussion(defaults, {});
    percussion.isMetronomeEnabled.set(false);
    percussion.previewVolume.set(1.0f);
    PatternPreviewSyncEngine engine(queue, output, melody, rhythm, percussion);

    TimelineModel model;
    model.bpm.set(120);
    model.editorMeasureLengthDivisor.set(1);
    model.editorPercussionSubdivisions.set(16);
    std::vector<PercussionNote> hits;
    for (int step = 0; step < 16; ++step) hits.emplace_back(Uuid::random(), PercussionRole::mid, step, 1);
    model.editorPercussionNotes.set(hits);

    Deviations deviations;
    for (auto _ : state) {
        const std::size_t before = rig.receiver->count();
        engine.startPercussion(model);
        // Stopped half a sixteenth after the last note of the run.
        const auto end = Clock::now() + kNotes * kSixteenth - kSixteenth / 2;
        while (Clock::now() < end) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        engine.stopPercussion();
        queue.sync([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QCoreApplication::processEvents();
        // Every hit is the same note: its place in the run is its time from the first.
        const auto events = rig.receiver->events();
        const auto first = std::find_if(events.begin() + std::ptrdiff_t(before), events.end(), [](const auto& e) {
            return (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0;
        });
        const double firstUs = first == events.end() ? 0.0 : double(first->timeUs);
        if (!deviations.add(state, rig.offsetsSince(before, [&](const testing::MIDIReceiver::Event& e) {
                return int(std::lround((double(e.timeUs) - firstUs) / kSixteenthUs));
            })))
            return;
    }
    deviations.report(state);
}

// Runs the window's event loop until `end`.
void runWindowUntil(Clock::time_point end) {
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_PlayStart(benchmark::State& state) {
    constexpr int kStartNotes = 16;  // the first measure
    const bool overlay = state.range(0) == 1;
    bench::ensureWidgetApplication("bench_midi_timing");
    PlaybackOverlayView::install();
    TimingRig rig;
    if (!rig.start(state, "QuillaroClient:QuillaroOut1")) return;
    rig.manager->selectedDestinationId.set("virtual:QuillaroOut1");

    // The song plays through the receiver's engine; the window is the program's.
    SerialQueue queue("org.quillaro.Quillaro.sequencer");
    MIDIManagerSequencerOutput output(*rig.manager);
    MainWindow window(MIDIManager::shared());
    window.resize(MainWindow::defaultWidth, MainWindow::defaultHeight);
    window.show();
    runWindowUntil(Clock::now() + std::chrono::milliseconds(300));
    TimelineModel& model = window.timeline();
    model.setPlaybackEnvironment(queue, output);
    model.useGPUPlaybackOverlay.set(overlay);
    model.isCenterFollowEnabled.set(true);
    model.bpm.set(120);
    model.isLooping.set(false);
    // Every lane of every measure holds notes; in the first measure the first
    // track plays sixteenths whose note tells their place, alone on channel 1.
    bench::fillSong(model, 100, true);
    model.tracks.mutate([](std::vector<Track>& tracks) {
        for (std::size_t t = 1; t < tracks.size(); ++t) tracks[t].channel = std::uint8_t(t + 1);
    });
    const Uuid first = model.tracks.get()[0].id;
    model.blocks.mutate([&](MeasureList& list) {
        std::vector<NoteEvent> run;
        for (int i = 0; i < kStartNotes; ++i)
            run.emplace_back(Uuid::random(), std::uint8_t(kFirstNote + i), 100, 0.25 * i, 0.2);
        list.edit(0).eventsByTrack[first] = std::move(run);
    });

    Deviations deviations;
    std::vector<double> firstMs;
    for (auto _ : state) {
        model.rewindToStart();
        runWindowUntil(Clock::now() + std::chrono::milliseconds(400));  // the live timeline repaints
        const std::size_t before = rig.receiver->count();
        model.play();
        // Stopped half a sixteenth after the last note of the measure.
        runWindowUntil(Clock::now() + kStartNotes * kSixteenth - kSixteenth / 2);
        model.stop();
        runWindowUntil(Clock::now() + std::chrono::milliseconds(200));
        const auto offsets = rig.offsetsSince(before, [](const testing::MIDIReceiver::Event& e) {
            const int index = int(e.bytes[1]) - kFirstNote;
            return (e.bytes[0] & 0x0F) == 0 && index < kStartNotes ? index : -1;
        });
        const std::size_t from = deviations.ms.size();
        if (!deviations.add(state, offsets, kStartNotes)) return;
        if (offsets.size() == kStartNotes) firstMs.push_back(deviations.ms[from]);
    }
    deviations.report(state);
    if (firstMs.empty()) return;
    state.counters["first_ms"] = percentile(firstMs, 0.5);
    state.counters["first_max_ms"] = *std::max_element(firstMs.begin(), firstMs.end());
}

BENCHMARK(BM_MIDITiming)->ArgName("dueTimes")->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MIDITiming)->ArgName("tickTimes")->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewTiming)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayStart)->ArgName("overlay")->Arg(1)->Arg(0)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
