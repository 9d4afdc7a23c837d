#pragma once

// Sends the sequencer's notes through the sound engine: raw MIDI to the
// track's port and the chosen output, and sound on the track's instrument.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "audio/MIDIManager.h"
#include "core/SequencerCore.h"

namespace quillaro {

class MIDIManagerSequencerOutput final : public SequencerOutput {
public:
    /// `manager` must outlive this output. Due times are seconds of
    /// std::chrono::steady_clock (the clock of SerialQueue).
    explicit MIDIManagerSequencerOutput(MIDIManager& manager) : manager_(manager) {}

    void sendTrackNoteOn(std::int64_t trackIndex, std::uint8_t channel, std::uint8_t note,
                         std::uint8_t velocity, std::int64_t port, bool sendMIDI, bool sendInternal,
                         double dueTime) override
    {
        manager_.sendTrackNoteOn(narrow(trackIndex), channel, note, velocity, narrow(port), sendMIDI,
                                 sendInternal, timePoint(dueTime));
    }

    void sendTrackNoteOff(std::int64_t trackIndex, std::uint8_t channel, std::uint8_t note,
                          std::int64_t port, bool sendMIDI, bool sendInternal,
                          double dueTime) override
    {
        manager_.sendTrackNoteOff(narrow(trackIndex), channel, note, narrow(port), sendMIDI,
                                  sendInternal, timePoint(dueTime));
    }

    static MIDIClock::time_point timePoint(double seconds)
    {
        return MIDIClock::time_point(std::chrono::duration_cast<MIDIClock::duration>(
            std::chrono::duration<double>(seconds)));
    }

private:
    static int narrow(std::int64_t value)
    {
        return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                          std::numeric_limits<int>::max()));
    }

    MIDIManager& manager_;
};

} // namespace quillaro
