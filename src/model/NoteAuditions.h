#pragma once

// Short auditions of edited or pasted notes through the shared sound engine.
// Each note-off is a main-queue timer that carries its own values and reads
// nothing of the model when it runs.

#include "core/InternalInstrument.h"
#include "core/PercussionRole.h"
#include "core/Track.h"

#include <cstdint>
#include <vector>

namespace quillaro::noteaudition {

inline constexpr int kPercussionTrackIndex = 3;
inline constexpr int kMelodyTrackIndex = 1;
inline constexpr int kPercussionHitMs = 140;

// Channel and port of the percussion track; channel 10, port 3 without one.
struct PercussionAddress {
    std::uint8_t channel = 10;
    int port = 3;
};
PercussionAddress percussionAddress(const std::vector<Track>& tracks);

// Each role's note of the kit at its default velocity on the percussion
// track (MIDI and internal sound), ended 0.14 s later.
void playPercussionTrackHits(InternalInstrument kit, const std::vector<PercussionRole>& roles,
                             PercussionAddress address);

// The same hits through the percussion preview sound at `previewVolume`.
void playPercussionPreviewHits(InternalInstrument kit, const std::vector<PercussionRole>& roles,
                               PercussionAddress address, float previewVolume);

// Channel and port of rhythm-guitar auditions: the rhythm track's (the third),
// else the first track's, else channel 1, port 1.
inline constexpr int kRhythmTrackIndex = 2;
inline constexpr int kRhythmStrokeMs = 250;
struct RhythmAddress {
    std::uint8_t channel = 1;
    int port = 1;
};
RhythmAddress rhythmAddress(const std::vector<Track>& tracks);

// The pitches together through the rhythm preview sound at `previewVolume`
// (velocity 95), all ended 0.25 s later, also when the volume kept them silent.
void playRhythmPreviewStrokes(const std::vector<std::uint8_t>& pitches, RhythmAddress address, float previewVolume);

// The lowest six distinct pitches on the melody track, velocity 95, 0.22 s;
// nothing without a melody track.
void playMelodyTrackNotes(const std::vector<Track>& tracks, std::vector<std::uint8_t> pitches);

// One pitch on the melody track, started `delayMs` from now on the main
// queue and stopped `duration` seconds after it starts; nothing without a
// melody track. The timers belong to the application, not to the caller.
void playMelodyTrackNote(const std::vector<Track>& tracks, std::uint8_t pitch, std::uint8_t velocity,
                         double duration, int delayMs = 0);

// The pitches one after another on the melody track, 15 ms apart (the first
// at once), each as playMelodyTrackNote.
inline constexpr int kMelodyStaggerMs = 15;
void playMelodyTrackNotesInTurn(const std::vector<Track>& tracks, const std::vector<std::uint8_t>& pitches,
                                std::uint8_t velocity, double duration);

} // namespace quillaro::noteaudition
