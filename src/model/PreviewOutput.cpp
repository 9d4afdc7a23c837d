#include "model/PreviewOutput.h"

#include "audio/MIDIManager.h"

namespace quillaro {

void MIDIManagerPreviewOutput::sendTrackNoteOn(int trackIndex, std::uint8_t channel, std::uint8_t note,
                                               std::uint8_t velocity, int port)
{
    manager().sendTrackNoteOn(trackIndex, channel, note, velocity, port, true, true);
}

void MIDIManagerPreviewOutput::sendTrackNoteOff(int trackIndex, std::uint8_t channel, std::uint8_t note, int port)
{
    manager().sendTrackNoteOff(trackIndex, channel, note, port, true, true);
}

void MIDIManagerPreviewOutput::sendRhythmNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                                int port, float previewVolume)
{
    manager().sendRhythmNoteOn(channel, note, velocity, port, previewVolume);
}

void MIDIManagerPreviewOutput::sendRhythmNoteOff(std::uint8_t channel, std::uint8_t note, int port)
{
    manager().sendRhythmNoteOff(channel, note, port);
}

void MIDIManagerPreviewOutput::sendPercussionNoteOn(std::uint8_t channel, std::uint8_t note,
                                                    std::uint8_t velocity, int port, float previewVolume)
{
    manager().sendPercussionNoteOn(channel, note, velocity, port, previewVolume);
}

void MIDIManagerPreviewOutput::sendPercussionNoteOff(std::uint8_t channel, std::uint8_t note, int port)
{
    manager().sendPercussionNoteOff(channel, note, port);
}

void MIDIManagerPreviewOutput::playMetronomeClick(bool accent) { manager().playMetronomeClick(accent); }

void MIDIManagerPreviewOutput::sendAllNotesOff() { manager().sendAllNotesOff(); }

} // namespace quillaro
