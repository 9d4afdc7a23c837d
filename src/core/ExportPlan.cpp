/*
 * Plans an offline export of a measure range. begin fixes tempo, volume, the beat range and the
 * unmuted tracks, filling in the Range. appendMeasureEvents then turns each measure's stored note
 * events into timed note-on/note-off pairs inside that Range. sortEvents orders the collected
 * events for playback, so begin must run before any measure is appended.
 */
#include "core/ExportPlan.h"

#include <algorithm>
#include <cmath>

namespace quillaro {

ExportPlan ExportPlan::begin(const SongPositions& positions, const std::vector<Track>& tracks, double bpm,
                             float masterVolume, int startMeasure, int endMeasure, bool isSectionLoop,
                             const std::function<bool(int)>& hasLiveInstrument, Range& range)
{
    ExportPlan plan;
    plan.startMeasure = startMeasure;
    // A reversed range collapses to the start measure, e.g. 5…3 exports measure 5 only.
    plan.endMeasure = std::max(endMeasure, startMeasure);
    plan.isSectionLoop = isSectionLoop;
    // Tempos at or below 20, NaN or infinite become 20, so secondsPerBeat is at most 3.
    plan.bpm = bpm > 20 && std::isfinite(bpm) ? bpm : 20;
    // Volume is floored the same way at 0.05.
    plan.masterVolume = masterVolume > 0.05f && std::isfinite(masterVolume) ? masterVolume : 0.05f;
    plan.tailSec = 0;

    range.secondsPerBeat = 60 / plan.bpm;
    range.startBeat = positions.blockStartBeat(plan.startMeasure);
    // The end beat is the end of endMeasure, so the last measure is included.
    range.endBeat = positions.blockStartBeat(plan.endMeasure) + positions.blockDurationBeats(plan.endMeasure);
    // The 0.1 s floor keeps an empty or reversed beat span from giving a zero duration.
    range.musicDurationSec = std::max(range.secondsPerBeat * (range.endBeat - range.startBeat), 0.1);
    plan.musicDurationSec = range.musicDurationSec;

    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (!tracks[i].isMuted)
            plan.activeTracks.push_back({static_cast<int>(i), tracks[i]});
    // Without a callback this is false.
    plan.usesLiveAU = hasLiveInstrument && std::any_of(plan.activeTracks.begin(), plan.activeTracks.end(),
                                                       [&](const ActiveTrack& t) { return hasLiveInstrument(t.index); });
    return plan;
}

void ExportPlan::appendMeasureEvents(const MeasureBlock& block, double blockStartBeat, const Range& range)
{
    // A divisor of 2 or more marks a shortened measure, whose events go through clippedEvents with
    // the measure's duration.
    const bool shortened = block.clampedLengthDivisor() >= 2;
    for (const ActiveTrack& active : activeTracks) {
        if (block.isTrackMutedInMeasure(active.index))
            continue;
        const auto stored = block.eventsByTrack.find(active.track.id);
        if (stored == block.eventsByTrack.end())
            continue;
        const std::vector<NoteEvent> clipped =
            shortened ? clippedEvents(stored->second, block.durationBeats()) : std::vector<NoteEvent>{};
        for (const NoteEvent& event : shortened ? clipped : stored->second) {
            const double beat = blockStartBeat + event.startBeat;
            // Half-open range: an event exactly at endBeat is dropped, and a NaN beat fails the
            // test too.
            if (!(beat >= range.startBeat && beat < range.endBeat))
                continue;
            const double on = std::max(range.secondsPerBeat * (beat - range.startBeat), 0.0);
            double off = range.secondsPerBeat * (beat - range.startBeat + event.durationBeats);
            // Short or NaN lengths are stretched to 20 ms, e.g. on 1.0 with length 0 gives off
            // 1.02.
            if (!(off >= on + 0.02))
                off = on + 0.02;
            // Since beat < endBeat keeps on below the music end, cutting off there still leaves it
            // at or after on.
            off = std::min(off, range.musicDurationSec);
            events.push_back({on, active.index, true, event.note, event.velocity});
            events.push_back({off, active.index, false, event.note, 0});
        }
    }
}

void ExportPlan::sortEvents(std::vector<ScheduledMIDIEvent>& events)
{
    // Rank among events at one time: note-offs first, then by track.
    const auto tieBefore = [](const ScheduledMIDIEvent& a, const ScheduledMIDIEvent& b) {
        // Offs come first, so a note ending where the same note starts is released before it
        // sounds again.
        if (a.isNoteOn != b.isNoteOn)
            return !a.isNoteOn;
        return a.trackIndex < b.trackIndex;
    };
    // A strict weak ordering: time, then the rank (stable for equal ranks).
    std::stable_sort(events.begin(), events.end(), [&](const ScheduledMIDIEvent& a, const ScheduledMIDIEvent& b) {
        if (a.timeSec != b.timeSec)
            return a.timeSec < b.timeSec;
        return tieBefore(a, b);
    });
    // Events of nearly the same time: an event moves before neighbours that
    // are within the tie window and rank after it. Every move fixes one pair
    // out of rank, so the pass ends; an event never passes one further away.
    for (std::size_t i = 1; i < events.size(); ++i) {
        // Insertion pass over neighbours inside the window. An off just after an on at nearly the
        // same time is swapped ahead of it, so stored times may run slightly backwards.
        for (std::size_t j = i; j > 0; --j) {
            ScheduledMIDIEvent& earlier = events[j - 1];
            ScheduledMIDIEvent& later = events[j];
            if (!(std::fabs(later.timeSec - earlier.timeSec) <= tieWindowSec && tieBefore(later, earlier)))
                break;
            std::swap(earlier, later);
        }
    }
}

} // namespace quillaro
