/*
 * Turns a list of notes into timed note-on/note-off steps and plays them through Qt single-shot
 * timers on a timeline track's channel and port. trackAudition reads that target from the
 * timeline, chordAuditionPlan lays out the timing, and playTrack0Notes schedules the messages,
 * sending them on track 0.
 */
#include "ui/fretboard/TrackAudition.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "audio/MIDIManager.h"
#include "model/TimelineModel.h"

namespace quillaro {

namespace {

constexpr int noteSpacingMs = 20;
constexpr int noteLengthMs = 300;
constexpr int track0 = 0;

} // namespace

TrackAudition trackAudition(const TimelineModel& timeline, std::int64_t trackIndex)
{
    const auto& tracks = timeline.tracks.get();
    // An out-of-range index gives a default-constructed target.
    if (trackIndex < 0 || std::size_t(trackIndex) >= tracks.size())
        return {};
    const auto& track = tracks[std::size_t(trackIndex)];
    // The port is clamped to 0…16.
    return {track.channel, int(std::clamp<std::int64_t>(track.midiPort, 0, 16))};
}

std::vector<NoteAuditionStep> chordAuditionPlan(std::span<const std::uint8_t> notes)
{
    std::vector<NoteAuditionStep> plan;
    int at = 0;
    for (std::uint8_t note : notes) {
        // Example: three notes start at 0, 20 and 40 ms and stop at 300, 320 and 340 ms.
        plan.push_back({note, at, at + noteLengthMs});
        at += noteSpacingMs;
    }
    return plan;
}

void playTrack0Notes(std::shared_ptr<MIDIManager> midi, TrackAudition target, std::vector<std::uint8_t> notes,
                     std::uint8_t velocity)
{
    if (!midi || notes.empty())
        return;
    // The timers use the application object as context, and the captured shared_ptr keeps the MIDI
    // manager alive until the last note-off has run.
    QObject* context = QCoreApplication::instance();
    for (const NoteAuditionStep& step : chordAuditionPlan(notes)) {
        QTimer::singleShot(step.onAtMs, context, [midi, target, step, velocity, context] {
            midi->sendTrackNoteOn(track0, target.channel, step.note, velocity, target.port, true, true);
            // The delay for each note-off counts from the moment its note-on fired.
            QTimer::singleShot(step.offAtMs - step.onAtMs, context, [midi, target, note = step.note] {
                midi->sendTrackNoteOff(track0, target.channel, note, target.port, true, true);
            });
        });
    }
}

} // namespace quillaro
