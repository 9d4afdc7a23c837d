#pragma once

// The song clock: a repeating 8 ms timer on a serial queue that plays the
// immutable playback copies of the song. The main thread starts, re-anchors
// and stops runs; everything a tick touches (the run, the sounding notes, the
// beat table of the song) belongs to the queue.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/MeasureBlock.h"
#include "core/SequencerCore.h"
#include "core/SharedList.h"
#include "core/SongPositions.h"
#include "core/Track.h"
#include "platform/Scheduler.h"

namespace quillaro {

/// The song as the clock plays it: copies the main thread publishes after
/// every change and never alters afterwards.
struct PlaybackSong {
    std::shared_ptr<const SharedList<MeasureBlock>> blocks;
    std::shared_ptr<const std::vector<Track>> tracks;
};

/// The transport values a tick reads besides the song.
struct SequencerTransport {
    bool isPlaying = false;
    SequencerLoopSettings loop;
};

class Sequencer {
public:
    static constexpr std::chrono::milliseconds tickInterval{8};

    /// Takes the current playback copies (under the owner's lock).
    using SongSource = std::function<PlaybackSong()>;
    /// The transport values as the main thread last set them.
    using TransportSource = std::function<SequencerTransport()>;
    /// Called on the queue when a run reaches the end of its range without
    /// looping; the owner hands its stop to the main thread.
    using EndHandler = std::function<void(std::uint64_t runId)>;

    /// Where a run stands: wall time (seconds of the queue's clock) and beat,
    /// the beat play or seek started it at, and whether it stands in the loop
    /// it wrapped into (see sequencerPosition).
    struct Anchor {
        std::uint64_t runId = 0;
        double startWallTime = 0;
        double resumeBeat = 0;
        double originBeat = 0;
        bool inLoop = false;
    };

    Sequencer(Scheduler& queue, SequencerOutput& output, SongSource song,
              TransportSource transport, EndHandler onEnd);
    ~Sequencer();
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;

    /// Seconds of the queue's clock.
    double now() const;

    // ---- Main thread ----
    /// Ends the current run (if any), empties the sounding-note list without
    /// note-offs (stop() has ended them), and starts a run that stands at
    /// `resumeBeat` at `startWallTime`; its first tick comes at once.
    Anchor start(double startWallTime, double resumeBeat, double bpm);
    /// Ends the current run and every sounding note; no tick starts afterwards.
    void stop();
    /// Moves the current run to a new tempo at the beat it has reached, so the
    /// position neither jumps nor plays a burst. Absent when no run plays.
    std::optional<Anchor> changeTempo(double bpm);
    /// Moves the current run to new loop settings at the beat it has reached
    /// (see moveSequencerRunToLoop), then calls `publish`, which makes the new
    /// settings the ones the ticks read; no tick runs in between. Absent when
    /// no run plays (`publish` is called all the same) or the run has ended.
    std::optional<Anchor> changeLoop(const SequencerLoopSettings& loop,
                                     const std::function<void()>& publish);
    /// Ends every sounding note, later on the queue.
    void flushAsync();
    /// Ends the sounding notes of one track, later on the queue.
    void flushTrackAsync(std::int64_t trackIndex);
    /// The id of the newest run (0 before the first).
    std::uint64_t currentRunId() const { return currentRunId_.load(); }

    // ---- Queue ----
    /// One tick of the current run at the queue clock's time.
    void tick();
    /// Ends every sounding note now.
    void flushActiveNotes();
    /// Sounding notes (queue only; for tests).
    const std::vector<ActiveNote>& activeNotes() const { return active_; }

private:
    void cancelTimer();
    const SongPositions& positionsOf(const PlaybackSong& song);

    Scheduler& queue_;
    SequencerOutput& output_;
    SongSource song_;
    TransportSource transport_;
    EndHandler onEnd_;

    TimerHandle timer_; // main thread
    std::atomic<std::uint64_t> currentRunId_{0};

    // Queue only.
    std::shared_ptr<SequencerRun> run_;
    std::vector<ActiveNote> active_;
    std::shared_ptr<const SharedList<MeasureBlock>> positionsFor_;
    SongPositions positions_;
};

} // namespace quillaro
