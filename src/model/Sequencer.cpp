/*
 * Plays a song run on the scheduler's serial queue. The main-thread calls (start, stop,
 * changeTempo, changeLoop) do their work inside queue sync tasks, so they never interleave with
 * tick. The run, the sounding-note list and the cached beat table are touched only inside queue
 * tasks. Each tick reads the song and transport through the two source callbacks and hands
 * everything to sequencerTick. Whenever a tick or a re-anchor reports that the run has ended,
 * onEnd gets the run's id, still on the queue.
 */
#include "model/Sequencer.h"

namespace quillaro {

namespace {

// Stands in for a song without published measures, so the core functions always get a reference.
const SharedList<MeasureBlock>& noBlocks()
{
    static const SharedList<MeasureBlock> empty;
    return empty;
}

const std::vector<Track>& noTracks()
{
    static const std::vector<Track> empty;
    return empty;
}

} // namespace

Sequencer::Sequencer(Scheduler& queue, SequencerOutput& output, SongSource song,
                     TransportSource transport, EndHandler onEnd)
    : queue_(queue), output_(output), song_(std::move(song)), transport_(std::move(transport)),
      onEnd_(std::move(onEnd))
{
    // Reserves room up front so that adding sounding notes during ticks rarely reallocates.
    active_.reserve(512);
}

Sequencer::~Sequencer()
{
    cancelTimer();
    // Sync waits for a tick still in progress before the run is dropped, so no tick touches a run
    // being destroyed.
    queue_.sync([this] { run_.reset(); });
}

double Sequencer::now() const { return queue_.clock().seconds(); }

void Sequencer::cancelTimer()
{
    // After cancel no tick starts; one already running completes before the
    // next task queued on the serial queue.
    timer_.cancel();
}

Sequencer::Anchor Sequencer::start(double startWallTime, double resumeBeat, double bpm)
{
    cancelTimer();
    // Ids count up from 1; the new id is stored before the run exists, so currentRunId already
    // names it while the swap is queued.
    const std::uint64_t id = currentRunId_.load() + 1;
    currentRunId_.store(id);
    auto run = std::make_shared<SequencerRun>(id, startWallTime, resumeBeat, bpm);
    // After the cancel no tick of the old run starts; this task runs after one
    // still in progress and before the first tick of the new run.
    queue_.sync([&] {
        active_.clear();
        run_ = run;
    });
    // The timer is scheduled only after the swap, so its first tick already sees the new run and
    // an empty note list.
    timer_ = queue_.scheduleRepeating(tickInterval, [this] { tick(); });
    // A fresh run stands at its origin: originBeat equals resumeBeat and it has not wrapped into a
    // loop.
    return Anchor{id, startWallTime, resumeBeat, resumeBeat};
}

void Sequencer::stop()
{
    cancelTimer();
    queue_.sync([this] {
        run_.reset();
        // The run is dropped before the flush, so no tick can start notes again; note-offs carry
        // the queue clock's current time.
        flushActiveNotes();
    });
}

std::optional<Sequencer::Anchor> Sequencer::changeTempo(double bpm)
{
    return queue_.sync([&]() -> std::optional<Anchor> {
        if (!run_ || run_->stopping)
            return std::nullopt;
        const PlaybackSong song = song_();
        const SequencerTransport transport = transport_();
        const double t = now();
        const auto beat = reanchorSequencerRun(
            *run_, t, bpm, transport.loop, song.blocks ? *song.blocks : noBlocks(),
            song.tracks ? *song.tracks : noTracks(), positionsOf(song), active_, output_);
        // No beat back means the run has reached its end, so the owner is told and the caller gets
        // nothing.
        if (!beat) {
            if (onEnd_)
                onEnd_(run_->id);
            return std::nullopt;
        }
        return Anchor{run_->id, t, *beat, run_->originBeat, run_->inLoop};
    });
}

std::optional<Sequencer::Anchor> Sequencer::changeLoop(const SequencerLoopSettings& loop,
                                                      const std::function<void()>& publish)
{
    return queue_.sync([&]() -> std::optional<Anchor> {
        if (!run_ || run_->stopping) {
            // Publishing still happens without a run, so the new loop settings reach later runs.
            publish();
            return std::nullopt;
        }
        const PlaybackSong song = song_();
        const SequencerLoopSettings old = transport_().loop;
        const double t = now();
        const auto beat = moveSequencerRunToLoop(
            *run_, t, old, loop, song.blocks ? *song.blocks : noBlocks(),
            song.tracks ? *song.tracks : noTracks(), positionsOf(song), active_, output_);
        // Publishing inside the same queue task as the move means no tick sees the new position
        // with the old settings.
        publish();
        if (!beat) {
            if (onEnd_)
                onEnd_(run_->id);
            return std::nullopt;
        }
        return Anchor{run_->id, t, *beat, run_->originBeat, run_->inLoop};
    });
}

void Sequencer::flushAsync()
{
    queue_.async([this] { flushActiveNotes(); });
}

void Sequencer::flushTrackAsync(std::int64_t trackIndex)
{
    // trackIndex is captured by value because the task runs after this call returns.
    queue_.async([this, trackIndex] { quillaro::flushActiveNotesOfTrack(active_, output_, trackIndex, now()); });
}

void Sequencer::flushActiveNotes() { quillaro::flushActiveNotes(active_, output_, now()); }

// Rebuilds the beat table when the published measure list is a different object, or when it is
// null; an absent list yields an empty table each call.
const SongPositions& Sequencer::positionsOf(const PlaybackSong& song)
{
    // The beat table is rebuilt only when the main thread published new measures.
    if (song.blocks != positionsFor_ || positionsFor_ == nullptr) {
        positionsFor_ = song.blocks;
        positions_ = song.blocks ? SongPositions::of(*song.blocks) : SongPositions();
    }
    return positions_;
}

void Sequencer::tick()
{
    if (!run_ || run_->stopping)
        return;
    const SequencerTransport transport = transport_();
    // A paused transport skips the tick without ending notes or the run.
    if (!transport.isPlaying)
        return;
    const PlaybackSong song = song_();
    const SequencerTickResult result = sequencerTick(
        *run_, now(), transport.loop, song.blocks ? *song.blocks : noBlocks(),
        song.tracks ? *song.tracks : noTracks(), positionsOf(song), active_, output_);
    // Only reachedEnd reports; other results keep the run going.
    if (result == SequencerTickResult::reachedEnd && onEnd_)
        onEnd_(run_->id);
}

} // namespace quillaro
