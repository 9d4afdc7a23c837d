#pragma once

// The one clock behind the upper-studio previews: the melody, rhythm-guitar
// and percussion editor patterns loop together as one measure on a repeating
// 8 ms timer of a serial queue, with an optional metronome, and the step and
// quarter now sounding go to the three preview players. Each note, note-off
// and click carries the time of its beat, as the sequencer's notes do: a
// tick maps the beats it covers onto the span of wall time since the
// previous tick, so the sound engine places them on the grid, not at the tick.
//
// Threads: every public operation is called on the main thread and returns
// at once. The engine's state (part flags, pending note-offs, the timer and
// its run) lives on the queue. A tick reads its inputs only from
// PreviewInputSnapshot, an immutable copy that the main thread replaces under
// previewInputLock at every start and whenever an input changes while a part
// plays, so an edit is heard from the next tick on. The lock is held only to
// swap or copy the pointer.

#include "core/BeatTimeMap.h"
#include "model/PatternPreviewPlayer.h"
#include "model/PreviewOutput.h"
#include "model/TimelineModel.h"
#include "platform/Scheduler.h"

#include <QMetaObject>
#include <QPointer>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillaro {

class FretboardModel;
class SerialQueue;

// Channel and port of one of the first four tracks.
struct PreviewTrackRoute {
    std::uint8_t channel = 1;
    std::int64_t port = 1;
};

// Everything a preview tick reads that the main thread writes.
struct PreviewInputSnapshot {
    // Absent once the timeline model is gone: ticks then do nothing.
    std::shared_ptr<const TimelineModel::PreviewEditorState> editor;
    std::size_t trackCount = 0;
    std::array<PreviewTrackRoute, 4> routes{}; // the first min(trackCount, 4) are set
    // Absent when no fretboard was given or it is gone: the rhythm guitar is silent.
    bool hasFretboard = false;
    std::vector<std::uint8_t> fretboardNotes;
    bool rhythmMetronomeEnabled = true;
    bool percussionMetronomeEnabled = true;
    float rhythmPreviewVolume = AccompanimentPreviewPlayer::defaultPreviewVolume;  // 0...1
    float percussionPreviewVolume = AccompanimentPreviewPlayer::defaultPreviewVolume; // 0...1
};

class PatternPreviewSyncEngine {
public:
    static constexpr std::chrono::milliseconds tickInterval{8};
    static constexpr const char* queueLabel = "org.quillaro.Quillaro.patternpreview.sync";

    // The process-wide engine on its own queue, sending through
    // MIDIManager::shared(), driving the shared players.
    static PatternPreviewSyncEngine& shared();
    // Makes shared() return `engine` (nullptr restores the process-wide one);
    // for tests that drive the transport against an engine of their own.
    static void setSharedOverride(PatternPreviewSyncEngine* engine);

    // An engine on the given queue and output driving the given players; the
    // players forward their start and stop to it. All must outlive it.
    PatternPreviewSyncEngine(Scheduler& queue, PreviewOutput& output, MelodyPatternPreviewPlayer& melody,
                             RhythmPatternPreviewPlayer& rhythm, PercussionPatternPreviewPlayer& percussion);
    ~PatternPreviewSyncEngine();
    PatternPreviewSyncEngine(const PatternPreviewSyncEngine&) = delete;
    PatternPreviewSyncEngine& operator=(const PatternPreviewSyncEngine&) = delete;

    // ---- Main thread ----
    void startMelody(TimelineModel& timeline);
    void startRhythm(TimelineModel& timeline, FretboardModel* fretboard);
    void startPercussion(TimelineModel& timeline);
    void stopMelody();
    void stopRhythm();
    void stopPercussion();
    void startAllUpper(TimelineModel& timeline, FretboardModel* fretboard);
    void startSelectedUpper(TimelineModel& timeline, FretboardModel* fretboard, bool melody, bool rhythm,
                            bool percussion);
    void stopAll();
    // stopAll(), returning once the parts' notes are ended (quitting).
    void stopAllAndWait();

    // Any player marked playing.
    bool isAnyPartPlaying() const;
    // Replaces the input copy from the bound models and the players.
    void refreshInputSnapshot();

    MelodyPatternPreviewPlayer& melodyPlayer() const { return melody_; }
    RhythmPatternPreviewPlayer& rhythmPlayer() const { return rhythm_; }
    PercussionPatternPreviewPlayer& percussionPlayer() const { return percussion_; }

    // ---- Any thread ----
    std::shared_ptr<const PreviewInputSnapshot> inputSnapshot() const;
    // Whether the clock runs, asked on the queue (waits for it).
    bool isClockRunning();

private:
    enum Part { melodyPart = 0, rhythmPart = 1, percussionPart = 2 };
    static constexpr int partCount = 3;

    struct PendingNoteOff {
        std::int64_t port = 1;
        std::uint8_t channel = 1;
        std::uint8_t note = 0;
        double offBeat = 0;
    };

    // State of one run of the clock; it belongs to the timer's handler.
    struct RunState {
        double loopPosition = 0;
        double lastTickTime = 0;
        bool firstWindow = true;
        std::array<std::int64_t, partCount> lastSteps{-1, -1, -1};
        std::int64_t lastQuarter = -1;
    };

    // Beats of the loop one call processes: (from, to], or [from, to) with
    // includeStart, and the wall time of each of them.
    struct Window {
        double from;
        double to;
        double loopBeats;
        bool includeStart;
        BeatTimeMap times;
        bool contains(double beat) const;
    };

    struct OwnedParts;
    PatternPreviewSyncEngine(std::unique_ptr<OwnedParts> parts);

    // Main thread.
    PatternPreviewPlayer& player(Part part) const;
    void startPart(Part part, TimelineModel& timeline, FretboardModel* fretboard, bool takesFretboard);
    void stopPart(Part part);
    void stopTransportIfPlaying(TimelineModel& timeline);
    void bindTimeline(TimelineModel& timeline);
    void bindFretboard(FretboardModel* fretboard);
    void markStopped(PatternPreviewPlayer& player);

    // Queue only.
    void ensureClockRunningLocked();
    void stopClockLocked(bool sendAllNotesOff);
    void tickLocked(const std::shared_ptr<RunState>& run);
    void processWindowLocked(const Window& window, const PreviewInputSnapshot& input);
    void playRhythmLocked(const Window& window, const PreviewInputSnapshot& input);
    void playPercussionLocked(const Window& window, const PreviewInputSnapshot& input);
    void playMelodyLocked(const Window& window, const PreviewInputSnapshot& input);
    // Ends the part's notes due by `window.to`, each at the time of its off beat.
    void endNotesDueLocked(Part part, const Window& window);
    // Ends every note of the part (of all parts) at `dueTime`.
    void flushNotesLocked(Part part, double dueTime);
    void flushAllNotesLocked(double dueTime);
    void sendNoteOffLocked(Part part, const PendingNoteOff& entry, double dueTime);
    void publishHighlightsLocked(RunState& run, const PreviewInputSnapshot& input);
    bool anyFlagLocked() const;

    std::unique_ptr<OwnedParts> owned_; // the shared engine's own queue and output
    Scheduler& queue_;
    PreviewOutput& output_;
    MelodyPatternPreviewPlayer& melody_;
    RhythmPatternPreviewPlayer& rhythm_;
    PercussionPatternPreviewPlayer& percussion_;

    // Main thread: the models of the last start, held weakly.
    QPointer<TimelineModel> timeline_;
    QMetaObject::Connection timelineGone_;
    FretboardModel* fretboard_ = nullptr; // null once it is gone
    SubscriptionBag fretboardWatch_;
    SubscriptionBag timelineInputs_;
    SubscriptionBag playerInputs_;

    mutable std::mutex previewInputLock;
    std::shared_ptr<const PreviewInputSnapshot> input_;

    // Queue only.
    TimerHandle timer_;
    bool isClockRunning_ = false;
    std::array<bool, partCount> active_{false, false, false};
    std::array<std::vector<PendingNoteOff>, partCount> pending_;

    // Main-queue work items skip once the engine is gone.
    std::shared_ptr<PatternPreviewSyncEngine*> lifetime_;
};

} // namespace quillaro
