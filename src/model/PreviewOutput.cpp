/*
 * Sends preview notes and clicks through the shared MIDIManager. Each method forwards its
 * arguments unchanged and turns the due time in seconds into the manager's MIDIClock time point.
 * That conversion is the same one the sequencer output uses, so preview messages and sequencer
 * messages are timed against one clock. All-notes-off is the only call that carries no due time.
 */
#include "model/PreviewOutput.h"

#include "audio/MIDIManager.h"
#include "model/MIDIManagerSequencerOutput.h"

namespace quillaro {

namespace {

// Reuses the sequencer output's conversion so a dueTime here means the same instant as a sequencer
// due time.
MIDIClock::time_point at(double dueTime) { return MIDIManagerSequencerOutput::timePoint(dueTime); }

} // namespace

void MIDIManagerPreviewOutput::sendTrackNoteOn(int trackIndex, std::uint8_t channel, std::uint8_t note,
                                               std::uint8_t velocity, int port, double dueTime)
{
    // Track notes pass two fixed true arguments that the rhythm and percussion calls do not take.
    manager().sendTrackNoteOn(trackIndex, channel, note, velocity, port, true, true, at(dueTime));
}

void MIDIManagerPreviewOutput::sendTrackNoteOff(int trackIndex, std::uint8_t channel, std::uint8_t note, int port,
                                                double dueTime)
{
    manager().sendTrackNoteOff(trackIndex, channel, note, port, true, true, at(dueTime));
}

void MIDIManagerPreviewOutput::sendRhythmNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                                int port, float previewVolume, double dueTime)
{
    // previewVolume goes through untouched; scaling or dropping the note is left to the manager.
    manager().sendRhythmNoteOn(channel, note, velocity, port, previewVolume, at(dueTime));
}

void MIDIManagerPreviewOutput::sendRhythmNoteOff(std::uint8_t channel, std::uint8_t note, int port, double dueTime)
{
    manager().sendRhythmNoteOff(channel, note, port, at(dueTime));
}

void MIDIManagerPreviewOutput::sendPercussionNoteOn(std::uint8_t channel, std::uint8_t note,
                                                    std::uint8_t velocity, int port, float previewVolume,
                                                    double dueTime)
{
    manager().sendPercussionNoteOn(channel, note, velocity, port, previewVolume, at(dueTime));
}

void MIDIManagerPreviewOutput::sendPercussionNoteOff(std::uint8_t channel, std::uint8_t note, int port,
                                                     double dueTime)
{
    manager().sendPercussionNoteOff(channel, note, port, at(dueTime));
}

void MIDIManagerPreviewOutput::playMetronomeClick(bool accent, double dueTime)
{
    manager().playMetronomeClick(accent, at(dueTime));
}

// Takes no due time, so it is not placed on the loop's beat grid like the other messages.
void MIDIManagerPreviewOutput::sendAllNotesOff() { manager().sendAllNotesOff(); }

} // namespace quillaro
