#pragma once

// Where the preview loop's notes and clicks go: the sound engine in the
// program, a recorder in tests.

#include <cstdint>
#include <memory>
#include <utility>

namespace quillaro {

class MIDIManager;

// `dueTime` is when the message belongs on the loop's beat grid, in seconds of
// the clock that drives the preview; like the sequencer's, it may lie up to a
// tick in the past.
class PreviewOutput {
public:
    virtual ~PreviewOutput() = default;
    virtual void sendTrackNoteOn(int trackIndex, std::uint8_t channel, std::uint8_t note,
                                 std::uint8_t velocity, int port, double dueTime) = 0;
    virtual void sendTrackNoteOff(int trackIndex, std::uint8_t channel, std::uint8_t note, int port,
                                  double dueTime) = 0;
    // `previewVolume` is 0...1; the receiver scales or drops the note by it.
    virtual void sendRhythmNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity, int port,
                                  float previewVolume, double dueTime) = 0;
    virtual void sendRhythmNoteOff(std::uint8_t channel, std::uint8_t note, int port, double dueTime) = 0;
    virtual void sendPercussionNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                      int port, float previewVolume, double dueTime) = 0;
    virtual void sendPercussionNoteOff(std::uint8_t channel, std::uint8_t note, int port, double dueTime) = 0;
    virtual void playMetronomeClick(bool accent, double dueTime) = 0;
    // Controller 123 on every channel of every port and on the internal instruments, at once.
    virtual void sendAllNotesOff() = 0;
};

// Sends through a MIDIManager: raw MIDI to the part's port and, while internal
// sound is on, the part's sampler or hosted instrument, each at its due time.
// Due times are seconds of std::chrono::steady_clock (the clock of SerialQueue).
class MIDIManagerPreviewOutput final : public PreviewOutput {
public:
    explicit MIDIManagerPreviewOutput(std::shared_ptr<MIDIManager> manager) : manager_(std::move(manager)) {}

    void sendTrackNoteOn(int trackIndex, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                         int port, double dueTime) override;
    void sendTrackNoteOff(int trackIndex, std::uint8_t channel, std::uint8_t note, int port,
                          double dueTime) override;
    void sendRhythmNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity, int port,
                          float previewVolume, double dueTime) override;
    void sendRhythmNoteOff(std::uint8_t channel, std::uint8_t note, int port, double dueTime) override;
    void sendPercussionNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity, int port,
                              float previewVolume, double dueTime) override;
    void sendPercussionNoteOff(std::uint8_t channel, std::uint8_t note, int port, double dueTime) override;
    void playMetronomeClick(bool accent, double dueTime) override;
    void sendAllNotesOff() override;

private:
    MIDIManager& manager() { return *manager_; }
    std::shared_ptr<MIDIManager> manager_;
};

} // namespace quillaro
