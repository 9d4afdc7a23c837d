#pragma once

// Where the preview loop's notes and clicks go: the sound engine in the
// program, a recorder in tests.

#include <cstdint>
#include <memory>
#include <utility>

namespace quillaro {

class MIDIManager;

class PreviewOutput {
public:
    virtual ~PreviewOutput() = default;
    virtual void sendTrackNoteOn(int trackIndex, std::uint8_t channel, std::uint8_t note,
                                 std::uint8_t velocity, int port) = 0;
    virtual void sendTrackNoteOff(int trackIndex, std::uint8_t channel, std::uint8_t note, int port) = 0;
    // `previewVolume` is 0...1; the receiver scales or drops the note by it.
    virtual void sendRhythmNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity, int port,
                                  float previewVolume) = 0;
    virtual void sendRhythmNoteOff(std::uint8_t channel, std::uint8_t note, int port) = 0;
    virtual void sendPercussionNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                      int port, float previewVolume) = 0;
    virtual void sendPercussionNoteOff(std::uint8_t channel, std::uint8_t note, int port) = 0;
    virtual void playMetronomeClick(bool accent) = 0;
    // Controller 123 on every channel of every port and on the internal instruments.
    virtual void sendAllNotesOff() = 0;
};

// Sends through a MIDIManager: raw MIDI to the part's port and, while internal
// sound is on, the part's sampler or hosted instrument.
class MIDIManagerPreviewOutput final : public PreviewOutput {
public:
    explicit MIDIManagerPreviewOutput(std::shared_ptr<MIDIManager> manager) : manager_(std::move(manager)) {}

    void sendTrackNoteOn(int trackIndex, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                         int port) override;
    void sendTrackNoteOff(int trackIndex, std::uint8_t channel, std::uint8_t note, int port) override;
    void sendRhythmNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity, int port,
                          float previewVolume) override;
    void sendRhythmNoteOff(std::uint8_t channel, std::uint8_t note, int port) override;
    void sendPercussionNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity, int port,
                              float previewVolume) override;
    void sendPercussionNoteOff(std::uint8_t channel, std::uint8_t note, int port) override;
    void playMetronomeClick(bool accent) override;
    void sendAllNotesOff() override;

private:
    MIDIManager& manager() { return *manager_; }
    std::shared_ptr<MIDIManager> manager_;
};

} // namespace quillaro
