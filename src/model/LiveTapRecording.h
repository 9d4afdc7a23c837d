#pragma once

// Records an export plan in real time from the running sound engine: the
// plan's notes are played on the tracks' instruments (hosted instruments where
// loaded, else the internal samplers) from a 3 ms timer, while taps on the
// audio graphs those instruments sound through collect the output into two
// sample arrays, placed by the time of each captured buffer.

#include "core/ExportPlan.h"
#include "platform/Scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace quillaro {

class AudioGraph;
class AudioTapRing;
class MIDIManager;

class LiveTapRecording : public std::enable_shared_from_this<LiveTapRecording> {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr double kLeadInSec = 0.08;
    static constexpr auto kTimerInterval = std::chrono::milliseconds(3);
    static constexpr double kFallbackSampleRate = 44100.0;
    static constexpr double kSendAheadSec = 0.05;

    struct Callbacks {
        // Timer thread: 0 … 88, each value once, as the recording passes it.
        std::function<void(int percent)> progress;
        // Timer thread, once: the recorded arrays and their sample rate.
        std::function<void(std::vector<float> left, std::vector<float> right, double sampleRate)> finished;
    };

    // Main thread. Switches internal sound on when it is off (switched off
    // again on the main queue when the recording ends), stops every note, taps
    // the graphs of the plan's tracks and starts the timer on `timerQueue`.
    // `midi` must be owned by a std::shared_ptr; it is kept alive.
    static std::shared_ptr<LiveTapRecording> start(const ExportPlan& plan, MIDIManager& midi,
                                                   Scheduler& timerQueue, Callbacks callbacks);
    ~LiveTapRecording();

    // Any thread but the timer's: stops the timer (waiting for a firing that
    // runs), stops the notes sent, removes the taps and restores internal
    // sound. `finished` is not called afterwards.
    void cancel();

    // The graphs to tap, without repeats: the graph of each active track's
    // hosted instrument, then `builtIn` when some active track has no hosted
    // instrument. Null graphs are left out.
    template <class Engine>
    static std::vector<Engine*> engineList(const ExportPlan& plan, const std::function<bool(int)>& hasHostedInstrument,
                                           const std::function<Engine*(int)>& hostedEngine, Engine* builtIn);

    // Adds `frames` captured frames at rate `ratio` × the recording's rate
    // into the arrays from position `position` on (nearest earlier sample when
    // the rates differ); frames outside the arrays are dropped. A null
    // `sourceRight` copies the left channel to both.
    static void addBuffer(std::vector<float>& left, std::vector<float>& right, int64_t position,
                          const float* sourceLeft, const float* sourceRight, size_t frames, double ratio);

    double sampleRate() const { return sampleRate_; }
    size_t tapCount() const { return taps_.size(); }

private:
    struct Tap {
        AudioGraph* graph;
        std::shared_ptr<AudioTapRing> ring;
        Clock::duration latency;
    };

    LiveTapRecording(const ExportPlan& plan, std::shared_ptr<MIDIManager> midi, Scheduler& timerQueue,
                     Callbacks callbacks);
    void tick();
    void drainTaps();
    void stopSounding();
    void removeTaps();
    void restoreInternalSound();
    Clock::time_point timeAt(double seconds) const;

    ExportPlan plan_;
    std::shared_ptr<MIDIManager> midi_;
    Scheduler& timerQueue_;
    Callbacks callbacks_;
    double sampleRate_ = kFallbackSampleRate;
    double totalSec_ = 0;
    Clock::time_point startTime_;
    std::vector<Tap> taps_;
    std::vector<std::shared_ptr<void>> keptEngines_; // hosted engines whose graphs are tapped
    bool internalSoundWasOff_ = false;
    bool internalSoundSetting_ = true; // the user's, kept while the sound is on for the recording
    std::vector<float> left_, right_; // timer thread
    TimerHandle timer_;
    std::mutex stateMutex_;
    bool ended_ = false; // under stateMutex_

    // Timer thread only.
    size_t nextEvent_ = 0;
    std::set<std::pair<int, uint8_t>> sentNotes_;
    int lastPercent_ = -1;
};

template <class Engine>
std::vector<Engine*> LiveTapRecording::engineList(const ExportPlan& plan,
                                                  const std::function<bool(int)>& hasHostedInstrument,
                                                  const std::function<Engine*(int)>& hostedEngine, Engine* builtIn)
{
    std::vector<Engine*> engines;
    bool needsBuiltIn = false;
    auto add = [&](Engine* engine) {
        if (engine && std::find(engines.begin(), engines.end(), engine) == engines.end()) engines.push_back(engine);
    };
    for (const ExportPlan::ActiveTrack& active : plan.activeTracks) {
        if (hasHostedInstrument(active.index))
            add(hostedEngine(active.index));
        else
            needsBuiltIn = true;
    }
    if (needsBuiltIn) add(builtIn);
    return engines;
}

} // namespace quillaro
