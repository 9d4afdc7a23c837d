/*
 * Ends sounding notes through the sequencer output, either all of them, one track's or those due
 * by a beat, and turns loop settings and elapsed wall time into the range and position a run plays
 * at.
 */
#include "core/SequencerCore.h"

namespace quillaro {

namespace {

// Each note-off reuses the note's recorded port, channel and MIDI and internal flags, so it
// reaches the same destinations as its note-on.
void endNote(const ActiveNote& n, SequencerOutput& out, double dueTime)
{
    out.sendTrackNoteOff(n.trackIndex, n.channel, n.note, n.port, n.sentMIDI, n.sentInternal,
                         dueTime);
}

} // namespace

void flushActiveNotes(std::vector<ActiveNote>& active, SequencerOutput& out, double dueTime)
{
    for (const ActiveNote& n : active)
        endNote(n, out, dueTime);
    active.clear();
}

void flushActiveNotesOfTrack(std::vector<ActiveNote>& active, SequencerOutput& out, std::int64_t trackIndex,
                             double dueTime)
{
    std::erase_if(active, [&](const ActiveNote& n) {
        if (n.trackIndex != trackIndex)
            return false;
        endNote(n, out, dueTime);
        return true;
    });
}

void endNotesDueBy(double beat, const BeatTimeMap& times, std::vector<ActiveNote>& active,
                   SequencerOutput& out)
{
    // Stable in-place removal: the notes that stay keep their order.
    auto keep = active.begin();
    for (auto it = active.begin(); it != active.end(); ++it) {
        // A note whose off beat equals beat ends too, so a note ending exactly at a window's end
        // stops before that window's note-ons are sent.
        if (it->offBeat <= beat)
            endNote(*it, out, times.timeAt(it->offBeat));
        else
            *keep++ = *it;
    }
    active.erase(keep, active.end());
}

SequencerRange sequencerRange(const SongPositions& positions, const SequencerLoopSettings& settings)
{
    SequencerRange range;
    range.songTotalBeats = positions.totalBeats();
    range.isLooping = settings.isLooping;
    range.loopEndBeat = range.songTotalBeats;
    // If the section cannot be resolved, the range stays the whole song and isSection stays false.
    if (settings.isSectionLoopEnabled) {
        if (const auto section =
                positions.sectionRange(settings.loopStartMeasure, settings.loopEndMeasure)) {
            range.isSection = true;
            range.loopStartBeat = section->startBeat;
            range.loopEndBeat = section->endBeat;
        }
    }
    return range;
}

PlaybackPosition sequencerPosition(const SequencerRange& range, double originBeat, bool inLoop,
                                   double resumeBeat, double bpm, double elapsedSeconds)
{
    const double side = inLoop ? range.loopStartBeat : originBeat;
    // Beats played come from elapsedSeconds × bpm ÷ 60; for example, 3 s at 120 bpm is 6 beats
    // past resumeBeat.
    return resolvePlaybackPosition(elapsedSeconds * bpm / 60.0, resumeBeat, side, range.loopStartBeat,
                                   range.loopEndBeat, range.songTotalBeats, range.isSection,
                                   range.isLooping);
}

} // namespace quillaro
