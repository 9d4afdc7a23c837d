#pragma once

// Auditions of chord shapes from the fretboard views: where they play (the
// channel and port of the Guitar1 track) and the timing of a played list of
// notes.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quillaro {

class MIDIManager;
class TimelineModel;

struct TrackAudition {
    std::uint8_t channel = 1; // 1-based
    int port = 1;
    friend bool operator==(const TrackAudition&, const TrackAudition&) = default;
};

// The channel and port of a track of the song; channel 1 and port 1 when
// the song has no such track.
TrackAudition trackAudition(const TimelineModel& timeline, std::int64_t trackIndex);
inline TrackAudition track0Audition(const TimelineModel& timeline)
{
    return trackAudition(timeline, 0);
}

struct NoteAuditionStep {
    std::uint8_t note = 0;
    int onAtMs = 0;
    int offAtMs = 0;
    friend bool operator==(const NoteAuditionStep&, const NoteAuditionStep&) = default;
};

// The notes in the given order, 20 ms apart, each held 300 ms.
std::vector<NoteAuditionStep> chordAuditionPlan(std::span<const std::uint8_t> notes);

// Plays the notes on track 0 after that plan, raw MIDI and internal sound.
// Returns at once; the note-offs come even when the caller is gone.
void playTrack0Notes(std::shared_ptr<MIDIManager> midi, TrackAudition target, std::vector<std::uint8_t> notes,
                     std::uint8_t velocity);

} // namespace quillaro
