/*
 * Records a real-time export. start sizes the arrays, puts a ring on each tapped graph and
 * schedules tick after the lead-in. Each tick drains the rings into the arrays, sends the plan's
 * notes due within the send-ahead window with their exact times, and reports progress. When the
 * time is up, tick ends the recording once, under stateMutex_. cancel and the destructor share the
 * same cleanup steps, and internal sound is restored through the main queue.
 */
#include "model/LiveTapRecording.h"

#include "audio/MIDIManager.h"
#include "platform/MainQueue.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioTap.h"

#include <cmath>

namespace quillaro {

namespace {

// The result is negative when `to` is earlier than `from`.
double secondsBetween(LiveTapRecording::Clock::time_point from, LiveTapRecording::Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

void LiveTapRecording::addBuffer(std::vector<float>& left, std::vector<float>& right, int64_t position,
                                 const float* sourceLeft, const float* sourceRight, size_t frames, double ratio)
{
    const int64_t n = int64_t(std::min(left.size(), right.size()));
    if (!sourceRight) sourceRight = sourceLeft;
    // Ratios within 0.001 of 1 copy frame for frame, without index scaling.
    const bool sameRate = std::fabs(ratio - 1.0) < 0.001;
    // Example: ratio 2 (the block runs at twice the recording rate) turns 512 captured frames into
    // 256 output frames, and output i reads source 2i.
    const size_t count = sameRate ? frames : size_t(double(frames) / ratio);
    // Only the part that lands inside the arrays.
    const int64_t first = std::max<int64_t>(0, -position);
    // Example with n = 1000 and count 256: position -10 gives the range 10…256; position 900 gives
    // 0…100.
    const int64_t last = std::min<int64_t>(int64_t(count), n - position);
    for (int64_t i = first; i < last; ++i) {
        const size_t source = sameRate ? size_t(i) : std::min(frames - 1, size_t(ratio * double(i)));
        // Adds instead of assigning, so blocks from several taps mix into the same frames.
        left[size_t(position + i)] += sourceLeft[source];
        right[size_t(position + i)] += sourceRight[source];
    }
}

LiveTapRecording::LiveTapRecording(const ExportPlan& plan, std::shared_ptr<MIDIManager> midi, Scheduler& timerQueue,
                                   Callbacks callbacks)
    : plan_(plan), midi_(std::move(midi)), timerQueue_(timerQueue), callbacks_(std::move(callbacks))
{
}

LiveTapRecording::~LiveTapRecording()
{
    {
        // The timer is cancelled under the same lock that tick and cancel use; then the rings are
        // detached from the graphs.
        std::lock_guard lock(stateMutex_);
        timer_.cancel();
    }
    removeTaps();
}

std::shared_ptr<LiveTapRecording> LiveTapRecording::start(const ExportPlan& plan, MIDIManager& midi,
                                                          Scheduler& timerQueue, Callbacks callbacks)
{
    // Built with new because the constructor is private.
    std::shared_ptr<LiveTapRecording> self(
        new LiveTapRecording(plan, midi.shared_from_this(), timerQueue, std::move(callbacks)));

    const auto graphs = engineList<AudioGraph>(
        plan, [&](int track) { return midi.currentTrackAUUnit(track) != nullptr; },
        [&](int track) -> AudioGraph* {
            // Hosted instruments play in the plug-in slots of the instrument graph.
            auto engine = midi.activeAUEngine(track);
            if (!engine) return nullptr;
            // Keeps the hosted engine alive while its graph is tapped.
            self->keptEngines_.push_back(engine);
            return midi.builtInAudioEngine().instrumentGraph();
        },
        midi.builtInAudioEngine().instrumentGraph());

    // Uses the first graph's rate when it is positive, else keeps the 44100 fallback.
    if (!graphs.empty() && graphs.front()->sampleRate() > 0) self->sampleRate_ = graphs.front()->sampleRate();
    self->totalSec_ = plan.musicDurationSec + plan.tailSec;
    // Example: 10.5 s at 48000 Hz gives 504000 frames. A negative total gives 0.
    const auto frames = size_t(std::max<long long>(std::llround(self->totalSec_ * self->sampleRate_), 0));
    self->left_.assign(frames, 0.0f);
    self->right_.assign(frames, 0.0f);

    for (AudioGraph* graph : graphs) self->taps_.push_back({graph, std::make_shared<AudioTapRing>(), graph->latency()});

    // Everything that can fail is made; now the sound engine changes. While
    // internal sound is off the engines play at volume 0.
    self->internalSoundWasOff_ = !midi.internalAudioEnabled.get();
    // The user's setting is saved, so restoreInternalSound can apply it again later.
    self->internalSoundSetting_ = midi.internalAudioSetting();
    if (self->internalSoundWasOff_) midi.internalAudioEnabled.set(true);
    midi.sendAllNotesOff();
    // Time 0 of the plan lies kLeadInSec after now, and all note and buffer times are measured
    // from it.
    self->startTime_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(kLeadInSec));
    for (const Tap& tap : self->taps_) tap.graph->setTap(tap.ring);

    // The timer holds only a weak pointer, so it does not keep the recording alive; a firing after
    // destruction does nothing.
    std::weak_ptr<LiveTapRecording> weak = self;
    // Held while timer_ is stored, so tick's end path, which cancels timer_ under this lock, waits
    // until the handle exists.
    std::lock_guard lock(self->stateMutex_);
    self->timer_ = timerQueue.scheduleRepeating(
        kTimerInterval,
        [weak] {
            if (auto recording = weak.lock()) recording->tick();
        },
        std::chrono::duration_cast<Scheduler::Duration>(self->startTime_ - Clock::now()));
    return self;
}

LiveTapRecording::Clock::time_point LiveTapRecording::timeAt(double seconds) const
{
    return startTime_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void LiveTapRecording::drainTaps()
{
    for (Tap& tap : taps_) {
        tap.ring->drain([&](const AudioTapRing::Block& block) {
            // A buffer sounds `latency` after the messages due at its time.
            const double at = secondsBetween(startTime_, block.start - tap.latency);
            const double ratio = block.sampleRate > 0 ? block.sampleRate / sampleRate_ : 1.0;
            addBuffer(left_, right_, std::llround(at * sampleRate_), block.left, block.right, block.frames, ratio);
        });
    }
}

void LiveTapRecording::tick()
{
    const auto now = Clock::now();
    if (now < startTime_) return;
    drainTaps();
    const double elapsed = secondsBetween(startTime_, now);

    // Each note carries the time it belongs to and is sent a little ahead, so
    // the graph plays it at that time whatever the timer's lateness.
    const double horizon = elapsed + kSendAheadSec;
    // Stops at the first event beyond the horizon, so events are sent in their stored order.
    // Example: at elapsed 1.00 s, every remaining event up to 1.05 s is sent.
    for (; nextEvent_ < plan_.events.size() && plan_.events[nextEvent_].timeSec <= horizon; ++nextEvent_) {
        const ScheduledMIDIEvent& event = plan_.events[nextEvent_];
        const auto due = timeAt(event.timeSec);
        if (event.isNoteOn) {
            midi_->sendExportNoteOn(event.trackIndex, event.note, event.velocity, due);
            // Remembered so stopSounding can release it; min keeps the stored note at 127 or
            // below.
            sentNotes_.insert({event.trackIndex, std::min<uint8_t>(event.note, 127)});
        } else {
            midi_->sendExportNoteOff(event.trackIndex, event.note, due);
        }
    }

    // Caps at 88. Example: 5 s elapsed of 10 s total gives 44.
    const int percent = std::min(88, int(elapsed / std::max(totalSec_, 0.01) * 88.0));
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        if (callbacks_.progress) callbacks_.progress(percent);
    }

    // Runs one extra lead-in past the tail before ending.
    if (elapsed < totalSec_ + kLeadInSec) return;
    {
        std::lock_guard lock(stateMutex_);
        // A cancel or an earlier tick may have ended the recording already.
        if (ended_) return;
        ended_ = true;
        timer_.cancel();
    }
    stopSounding();
    removeTaps();
    // This last drain runs after the taps are removed and collects what the rings still hold.
    drainTaps();
    MainQueue::post([self = shared_from_this()] { self->restoreInternalSound(); });
    // The arrays are moved out, so left_ and right_ are not used after this.
    if (callbacks_.finished) callbacks_.finished(std::move(left_), std::move(right_), sampleRate_);
}

void LiveTapRecording::cancel()
{
    bool alreadyEnded;
    {
        std::lock_guard lock(stateMutex_);
        alreadyEnded = ended_;
        ended_ = true;
        timer_.cancel();
    }
    // An empty task on the timer queue waits for a tick that is running.
    timerQueue_.sync([] {}); // a firing that runs now ends first
    // If the recording had already ended, tick or an earlier cancel has done the cleanup.
    if (alreadyEnded) return;
    stopSounding();
    removeTaps();
    MainQueue::runOrPost([self = shared_from_this()] { self->restoreInternalSound(); });
}

void LiveTapRecording::stopSounding()
{
    // Sends note-off for every note started during the recording, including ones already released.
    for (const auto& [track, note] : sentNotes_) midi_->sendExportNoteOff(track, note);
}

void LiveTapRecording::removeTaps()
{
    for (Tap& tap : taps_) {
        if (tap.graph) tap.graph->setTap(nullptr);
        // With graph cleared, later calls such as the destructor's skip this tap.
        tap.graph = nullptr;
    }
}

void LiveTapRecording::restoreInternalSound()
{
    if (internalSoundWasOff_) {
        // Cleared first, so a second call does nothing.
        internalSoundWasOff_ = false;
        midi_->applyInternalAudioSetting(internalSoundSetting_);
    }
}

} // namespace quillaro
