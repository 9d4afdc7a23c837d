#pragma once

// The sequencer's musical work, free of threads and clocks: which note-ons and
// note-offs a window of song beats holds, and how one clock tick moves a run
// (wrap, section loop, end of song). The clock that calls it lives in the model.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/BeatTimeMap.h"
#include "core/MeasureBlock.h"
#include "core/SongPositions.h"
#include "core/Track.h"

namespace quillaro {

/// Where the sequencer's notes go (the sound engine in the program). `dueTime`
/// is when the note belongs on the musical grid, in seconds of the clock that
/// drives the sequencer; it may lie up to a tick in the past.
class SequencerOutput {
public:
    virtual ~SequencerOutput() = default;
    virtual void sendTrackNoteOn(std::int64_t trackIndex, std::uint8_t channel, std::uint8_t note,
                                 std::uint8_t velocity, std::int64_t port, bool sendMIDI,
                                 bool sendInternal, double dueTime) = 0;
    virtual void sendTrackNoteOff(std::int64_t trackIndex, std::uint8_t channel, std::uint8_t note,
                                  std::int64_t port, bool sendMIDI, bool sendInternal,
                                  double dueTime) = 0;
};

/// A note the sequencer started and has not ended yet.
struct ActiveNote {
    std::int64_t trackIndex = 0;
    std::int64_t port = 1;
    std::uint8_t channel = 1; // 1...16
    std::uint8_t note = 0;    // 0...127
    double offBeat = 0;       // song beat at which it ends
    bool sentMIDI = true;
    bool sentInternal = true;
};

/// MIDI channel of a track brought into 1...16.
inline std::uint8_t sequencerChannel(std::uint8_t channel)
{
    return std::clamp<std::uint8_t>(channel, 1, 16);
}

/// Ends every note of the list, in order, and empties it.
void flushActiveNotes(std::vector<ActiveNote>& active, SequencerOutput& out, double dueTime);

/// Ends, in order, the notes of one track and removes them; the others sound on.
void flushActiveNotesOfTrack(std::vector<ActiveNote>& active, SequencerOutput& out, std::int64_t trackIndex,
                             double dueTime);

/// Ends, in order, the notes whose off beat is at or before `beat`, each due
/// at its off beat.
void endNotesDueBy(double beat, const BeatTimeMap& times, std::vector<ActiveNote>& active,
                   SequencerOutput& out);

/// Plays the half-open window from <= beat < to: first the note-offs due by
/// `to`, then the note-ons of every event that starts in the window (measures
/// in order, tracks in order, events in order), skipping muted tracks and
/// muted parts of a measure and cutting shortened measures. A note started
/// here is ended by a later call at the earliest.
template <class Blocks>
void processSequencerEvents(double from, double to, const BeatTimeMap& times, const Blocks& blocks,
                            const std::vector<Track>& tracks, const SongPositions& positions,
                            std::vector<ActiveNote>& active, SequencerOutput& out)
{
    if (!(from <= to))
        return;
    endNotesDueBy(to, times, active, out);
    const int count = std::min(positions.count(), static_cast<int>(blocks.size()));
    for (int i = positions.firstBlockEndingAtOrAfter(from);
         i < count && positions.blockStartBeat(i) <= to; ++i) {
        const MeasureBlock& block = blocks[static_cast<std::size_t>(i)];
        const double measureStart = positions.blockStartBeat(i);
        const double measureBeats = positions.blockDurationBeats(i);
        const bool shortened = positions.lengthDivisor(i) > 1;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            const Track& track = tracks[t];
            const auto trackIndex = static_cast<std::int64_t>(t);
            if (track.isMuted || block.isTrackMutedInMeasure(static_cast<int>(trackIndex)))
                continue;
            const auto entry = block.eventsByTrack.find(track.id);
            if (entry == block.eventsByTrack.end())
                continue;
            const std::uint8_t channel = sequencerChannel(track.channel);
            for (const NoteEvent& ev : entry->second) {
                double duration = ev.durationBeats;
                if (shortened) {
                    if (!clippedEventKept(ev.startBeat, measureBeats))
                        continue;
                    duration = clippedEventDuration(ev.startBeat, duration, measureBeats);
                }
                const double at = measureStart + ev.startBeat;
                if (!(from <= at && at < to))
                    continue;
                const std::uint8_t note = std::min<std::uint8_t>(ev.note, 127);
                out.sendTrackNoteOn(trackIndex, channel, note, std::min<std::uint8_t>(ev.velocity, 127),
                                    track.midiPort, true, true, times.timeAt(at));
                active.push_back({trackIndex, track.midiPort, channel, note, at + duration, true, true});
            }
        }
    }
}

/// The loop settings a tick reads.
struct SequencerLoopSettings {
    bool isLooping = true;
    bool isSectionLoopEnabled = false;
    std::int64_t loopStartMeasure = 0;
    std::int64_t loopEndMeasure = 3;
    bool operator==(const SequencerLoopSettings&) const = default;
};

/// The range a run plays in: loop start and end beats, song total and flags.
struct SequencerRange {
    double loopStartBeat = 0;
    double loopEndBeat = 0;
    double songTotalBeats = 0;
    bool isSection = false;
    bool isLooping = true;
    bool operator==(const SequencerRange&) const = default;
};

/// The range of the loop settings on a song: the section (clamped as every
/// reader does) when it is on and the song has measures, else the whole song.
SequencerRange sequencerRange(const SongPositions& positions, const SequencerLoopSettings& settings);

/// The position a run stands at `elapsedSeconds` of wall time after it stood
/// at `resumeBeat`. Whether it plays to the section's end or to the song's is
/// decided by `originBeat`, where play or seek started it, unless it stood
/// inside the loop it had wrapped into (`inLoop`): then to the loop's end.
PlaybackPosition sequencerPosition(const SequencerRange& range, double originBeat, bool inLoop,
                                   double resumeBeat, double bpm, double elapsedSeconds);

/// One run of the clock: its anchor (wall time, beat and tempo) and how far it
/// has played.
struct SequencerRun {
    std::uint64_t id = 0;
    double startWallTime = 0; // seconds
    double resumeBeat = 0;
    // The beat play or seek started the run at; no anchor changes it.
    double originBeat = 0;
    // At the anchor the run stood inside the loop it had wrapped into, so it
    // plays to that loop's end whatever its origin (see sequencerPosition).
    bool inLoop = false;
    double bpm = 120;
    double lastProcessedBeat = 0;
    bool stopping = false;
    // Wrap count and range of the previous tick; a wrap is noticed from the
    // count as long as the range stays the same.
    long long wrapCount = 0;
    std::optional<SequencerRange> lastRange;

    SequencerRun() = default;
    SequencerRun(std::uint64_t runId, double wallTime, double beat, double tempo)
        : id(runId), startWallTime(wallTime), resumeBeat(beat), originBeat(beat), bpm(tempo),
          lastProcessedBeat(beat)
    {
    }
};

enum class SequencerTickResult { idle, playing, reachedEnd };

/// One tick of a run at wall time `now`: plays the window from the last
/// processed beat to the current position. At a wrap the rest of the range is
/// played, every sounding note is ended and play goes on from the wrap's head
/// (whole spans skipped by a very late tick are not replayed in a burst). At
/// the end of a range without looping the rest is played and the run stops.
template <class Blocks>
SequencerTickResult sequencerTick(SequencerRun& run, double now,
                                  const SequencerLoopSettings& settings, const Blocks& blocks,
                                  const std::vector<Track>& tracks,
                                  const SongPositions& positions, std::vector<ActiveNote>& active,
                                  SequencerOutput& out)
{
    if (run.stopping)
        return SequencerTickResult::idle;
    const SequencerRange range = sequencerRange(positions, settings);
    const double elapsed = now - run.startWallTime;
    const PlaybackPosition pos =
        sequencerPosition(range, run.originBeat, run.inLoop, run.resumeBeat, run.bpm, elapsed);
    const double secondsPerBeat = 60.0 / run.bpm;
    const BeatTimeMap current{now, pos.beat, secondsPerBeat};
    if (pos.reachedEnd) {
        // The end was reached (raw position − end) beats ago.
        const double raw = run.resumeBeat + std::max(elapsed / secondsPerBeat, 0.0);
        const BeatTimeMap atEnd{now - std::max(raw - pos.wrapTailEnd, 0.0) * secondsPerBeat,
                                pos.wrapTailEnd, secondsPerBeat};
        processSequencerEvents(run.lastProcessedBeat, pos.wrapTailEnd, atEnd, blocks, tracks,
                               positions, active, out);
        run.lastProcessedBeat = pos.wrapTailEnd;
        run.stopping = true;
        return SequencerTickResult::reachedEnd;
    }
    bool wrapped = pos.beat < run.lastProcessedBeat;
    if (run.lastRange == range && pos.wrapCount != run.wrapCount)
        wrapped = true;
    // The first wrap since the anchor comes at the run's own tail (the song's
    // end for a run started past the section); once in the loop, every later
    // one comes at the loop's end.
    const double tail = run.wrapCount > 0 ? range.loopEndBeat : pos.wrapTailEnd;
    run.lastRange = range;
    run.wrapCount = pos.wrapCount;
    if (wrapped) {
        // The wrap happened (position − head) beats ago.
        const double wrapTime = now - std::max(pos.beat - pos.wrapHeadStart, 0.0) * secondsPerBeat;
        const BeatTimeMap beforeWrap{wrapTime, tail, secondsPerBeat};
        processSequencerEvents(run.lastProcessedBeat, tail, beforeWrap, blocks, tracks, positions,
                               active, out);
        flushActiveNotes(active, out, wrapTime);
        run.lastProcessedBeat = pos.wrapHeadStart;
    }
    processSequencerEvents(run.lastProcessedBeat, pos.beat, current, blocks, tracks, positions,
                           active, out);
    run.lastProcessedBeat = pos.beat;
    return SequencerTickResult::playing;
}

/// Anchors a run at (now, beat): its position counts from there, with no
/// earlier wrap remembered but whether it has wrapped into its loop.
inline void anchorSequencerRun(SequencerRun& run, double now, double beat)
{
    run.inLoop = run.inLoop || run.wrapCount > 0;
    run.startWallTime = now;
    run.resumeBeat = beat;
    run.lastProcessedBeat = beat;
    run.wrapCount = 0;
    run.lastRange.reset();
}

/// Moves a run to a new tempo without a jump: plays up to `now` at the old
/// tempo, then anchors the run at (now, the beat reached). Returns that beat,
/// or nothing when the run stopped at the end meanwhile.
template <class Blocks>
std::optional<double> reanchorSequencerRun(SequencerRun& run, double now, double newBpm,
                                           const SequencerLoopSettings& settings,
                                           const Blocks& blocks, const std::vector<Track>& tracks,
                                           const SongPositions& positions,
                                           std::vector<ActiveNote>& active, SequencerOutput& out)
{
    if (sequencerTick(run, now, settings, blocks, tracks, positions, active, out) !=
        SequencerTickResult::playing)
        return std::nullopt;
    anchorSequencerRun(run, now, run.lastProcessedBeat);
    run.bpm = newBpm;
    return run.resumeBeat;
}

/// Moves a run from one set of loop settings to another without a burst:
/// plays up to `now` under the old settings, then anchors the run at (now,
/// the beat reached), so the new range counts from there. Unless only looping
/// was switched, the side of the new section's end is decided by where the
/// run started: a run started before it that already stands past it wraps at
/// once, by what it overshot, with the sounding notes ended (without looping,
/// it ends there); one started at or after it plays on to the song's end.
/// Returns the anchor's beat, or nothing when the run has ended.
template <class Blocks>
std::optional<double> moveSequencerRunToLoop(SequencerRun& run, double now,
                                             const SequencerLoopSettings& oldSettings,
                                             const SequencerLoopSettings& newSettings,
                                             const Blocks& blocks, const std::vector<Track>& tracks,
                                             const SongPositions& positions,
                                             std::vector<ActiveNote>& active, SequencerOutput& out)
{
    if (sequencerTick(run, now, oldSettings, blocks, tracks, positions, active, out) !=
        SequencerTickResult::playing)
        return std::nullopt;
    anchorSequencerRun(run, now, run.lastProcessedBeat);
    const SequencerRange range = sequencerRange(positions, newSettings);
    SequencerRange oldLoop = sequencerRange(positions, oldSettings);
    oldLoop.isLooping = range.isLooping;
    if (range != oldLoop)
        run.inLoop = false; // a loop the run has not reached yet
    const PlaybackPosition pos =
        sequencerPosition(range, run.originBeat, run.inLoop, run.resumeBeat, run.bpm, 0);
    if (pos.reachedEnd || pos.wrapCount > 0) {
        flushActiveNotes(active, out, now);
        if (pos.reachedEnd) {
            run.stopping = true;
            return std::nullopt;
        }
        anchorSequencerRun(run, now, pos.beat);
        run.inLoop = true;
    }
    return run.resumeBeat;
}

} // namespace quillaro
