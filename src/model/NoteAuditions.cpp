/*
 * Plays short auditions of percussion hits, rhythm strokes and melody notes through the shared
 * MIDIManager. Each function reads its channel and port from a fixed track index. It sends the
 * note-ons at once, then uses QTimer::singleShot to schedule either the note-offs or the whole
 * delayed note. Timers capture only copied values and a weak_ptr to the manager, so a note-off
 * that fires after the manager is gone does nothing. Melody notes get their length from
 * auditionTrackNote's duration argument rather than from a timer here.
 */
#include "model/NoteAuditions.h"

#include "audio/MIDIManager.h"
#include "core/Guitar2Note.h"
#include "core/SequencerCore.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace quillaro::noteaudition {

namespace {

// Caps what playMelodyTrackNotes sends. After sorting, only the lowest six distinct pitches sound:
// eight pitches 40…47 play 40…45.
constexpr std::size_t kMaxMelodyAuditionNotes = 6;

// Shared by both percussion players. The noteOn and noteOff callables choose which MIDIManager
// calls are made, while this function supplies each role's note and velocity and starts one timer
// per role.
template <class NoteOn, class NoteOff>
void playHits(InternalInstrument kit, const std::vector<PercussionRole>& roles, NoteOn noteOn, NoteOff noteOff)
{
    const std::shared_ptr<MIDIManager> midi = MIDIManager::sharedPointer();
    // The timer holds only a weak reference, so it neither keeps the manager alive nor calls into
    // a destroyed one.
    std::weak_ptr<MIDIManager> weak = midi;
    for (PercussionRole role : roles) {
        const std::uint8_t note = percussionNote(kit, role);
        noteOn(*midi, note, percussionVelocity(kit, role));
        QTimer::singleShot(kPercussionHitMs, [weak, noteOff, note] {
            if (auto midi = weak.lock())
                noteOff(*midi, note);
        });
    }
}

} // namespace

PercussionAddress percussionAddress(const std::vector<Track>& tracks)
{
    // With fewer than four tracks, the PercussionAddress defaults are returned: channel 10, port
    // 3.
    if (tracks.size() <= static_cast<std::size_t>(kPercussionTrackIndex))
        return {};
    const Track& track = tracks[kPercussionTrackIndex];
    return {sequencerChannel(track.channel), static_cast<int>(track.midiPort)};
}

void playPercussionTrackHits(InternalInstrument kit, const std::vector<PercussionRole>& roles,
                             PercussionAddress address)
{
    playHits(
        kit, roles,
        [address](MIDIManager& midi, std::uint8_t note, std::uint8_t velocity) {
            // The two trues are sendMIDI and sendInternal, in the same order as
            // MIDIManagerSequencerOutput passes them. Both the raw MIDI and the internal sound are
            // produced.
            midi.sendTrackNoteOn(kPercussionTrackIndex, address.channel, note, velocity, address.port, true, true);
        },
        [address](MIDIManager& midi, std::uint8_t note) {
            midi.sendTrackNoteOff(kPercussionTrackIndex, address.channel, note, address.port, true, true);
        });
}

void playPercussionPreviewHits(InternalInstrument kit, const std::vector<PercussionRole>& roles,
                               PercussionAddress address, float previewVolume)
{
    playHits(
        kit, roles,
        [address, previewVolume](MIDIManager& midi, std::uint8_t note, std::uint8_t velocity) {
            // Uses the percussion preview path at previewVolume instead of the track, so no track
            // index is passed.
            midi.sendPercussionNoteOn(address.channel, note, velocity, address.port, previewVolume);
        },
        [address](MIDIManager& midi, std::uint8_t note) {
            midi.sendPercussionNoteOff(address.channel, note, address.port);
        });
}

RhythmAddress rhythmAddress(const std::vector<Track>& tracks)
{
    if (tracks.empty())
        return {};
    // Falls back to the first track when there is no third. With two tracks, tracks[0]'s channel
    // and port are used; an empty list has already returned channel 1, port 1.
    const Track& track = tracks.size() > static_cast<std::size_t>(kRhythmTrackIndex) ? tracks[kRhythmTrackIndex]
                                                                                      : tracks.front();
    return {sequencerChannel(track.channel), static_cast<int>(track.midiPort)};
}

void playRhythmPreviewStrokes(const std::vector<std::uint8_t>& pitches, RhythmAddress address, float previewVolume)
{
    if (pitches.empty())
        return;
    constexpr std::uint8_t velocity = 95;
    const std::shared_ptr<MIDIManager> midi = MIDIManager::sharedPointer();
    for (std::uint8_t pitch : pitches)
        midi->sendRhythmNoteOn(address.channel, pitch, velocity, address.port, previewVolume);
    std::weak_ptr<MIDIManager> weak = midi;
    // One timer ends every pitch of the stroke together. It is parented to the application
    // instance, so it is not tied to the caller's lifetime.
    QTimer::singleShot(kRhythmStrokeMs, QCoreApplication::instance(), [weak, pitches, address] {
        if (auto midi = weak.lock())
            for (std::uint8_t pitch : pitches)
                midi->sendRhythmNoteOff(address.channel, pitch, address.port);
    });
}

void playMelodyTrackNotes(const std::vector<Track>& tracks, std::vector<std::uint8_t> pitches)
{
    if (tracks.size() <= static_cast<std::size_t>(kMelodyTrackIndex))
        return;
    // std::unique only removes adjacent duplicates, so the sort must come first. After it, the
    // resize keeps the lowest pitches.
    std::sort(pitches.begin(), pitches.end());
    pitches.erase(std::unique(pitches.begin(), pitches.end()), pitches.end());
    if (pitches.size() > kMaxMelodyAuditionNotes)
        pitches.resize(kMaxMelodyAuditionNotes);
    MIDIManager& midi = MIDIManager::shared();
    for (std::uint8_t pitch : pitches)
        midi.auditionTrackNote(kMelodyTrackIndex, tracks[kMelodyTrackIndex], pitch, Guitar2Note::kDefaultVelocity, 0.22);
}

void playMelodyTrackNote(const std::vector<Track>& tracks, std::uint8_t pitch, std::uint8_t velocity,
                         double duration, int delayMs)
{
    if (tracks.size() <= static_cast<std::size_t>(kMelodyTrackIndex))
        return;
    // The track is copied by value, so the delayed lambda does not point into the caller's vector,
    // which may have changed or be gone when the timer runs.
    const Track track = tracks[kMelodyTrackIndex];
    auto play = [track, pitch, velocity, duration] {
        MIDIManager::shared().auditionTrackNote(kMelodyTrackIndex, track, pitch, velocity, duration);
    };
    // A delay of zero or less plays the note synchronously, before this function returns.
    if (delayMs <= 0)
        play();
    else
        QTimer::singleShot(delayMs, QCoreApplication::instance(), play);
}

void playMelodyTrackNotesInTurn(const std::vector<Track>& tracks, const std::vector<std::uint8_t>& pitches,
                                std::uint8_t velocity, double duration)
{
    // The i-th pitch is delayed by i × 15 ms, so four pitches start at 0, 15, 30 and 45 ms.
    for (std::size_t i = 0; i < pitches.size(); ++i)
        playMelodyTrackNote(tracks, pitches[i], velocity, duration, int(i) * kMelodyStaggerMs);
}

} // namespace quillaro::noteaudition
