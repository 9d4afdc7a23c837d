#pragma once

#include "platform/MIDIBackend.h"

#include <cstdint>
#include <string>

namespace quillaro {

class AudioGraph;

// The internal sound as the MIDI manager drives it: seven sampler nodes, each
// with its own mixer gain, summed into a master gain and a peak limiter. Notes
// play on MIDI channel 1 of a node and carry their due time. Every call is
// allowed from any thread.
class InternalSynth {
public:
    enum Node : int {
        track0 = 0,  // track samplers 0…3
        track1,
        track2,
        track3,
        rhythmAudition,
        percussionAudition,
        metronome,
        nodeCount,
    };

    virtual ~InternalSynth() = default;

    // Whether the General MIDI sound font was found (it may still be loading).
    virtual bool hasSoundBank() const = 0;
    // Whether the samplers have it: before, notes are dropped and instrument
    // choices kept for when it arrives.
    virtual bool isSoundBankReady() const { return hasSoundBank(); }
    // Loads program `program` of bank MSB `bankMSB` (121 melodic, 120 kits).
    virtual bool loadInstrument(int node, std::uint8_t bankMSB, std::uint8_t program) = 0;
    virtual void setSamplerGain(int node, float decibels) = 0;
    virtual void setNodeVolume(int node, float volume) = 0;  // the node's mixer, 0…1
    virtual void setMasterVolume(float volume) = 0;
    virtual void noteOn(int node, std::uint8_t note, std::uint8_t velocity,
                        MIDIClock::time_point due) = 0;
    virtual void noteOff(int node, std::uint8_t note, MIDIClock::time_point due) = 0;
    virtual void controlChange(int node, std::uint8_t controller, std::uint8_t value,
                               MIDIClock::time_point due) = 0;
    // The audio graph hosted instruments play in (its plug-in slots, one per
    // track); nullptr when this synth has none.
    virtual AudioGraph* instrumentGraph() { return nullptr; }
    // Starts the output; false with a description on failure, also when a
    // running server does not get the sound (it goes on without output).
    virtual bool start(std::string& error) = 0;
    virtual void stop() = 0;
};

// A hosted instrument plug-in of one track, addressed with raw MIDI on channel 1.
class MIDIInstrumentUnit {
public:
    virtual ~MIDIInstrumentUnit() = default;
    virtual void sendMIDI(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                          MIDIClock::time_point due) = 0;
};

// The private output of a hosted instrument: its mixer and master gain.
class InstrumentEngine {
public:
    virtual ~InstrumentEngine() = default;
    virtual void setMixerVolume(float volume) = 0;
    virtual void setMasterVolume(float volume) = 0;
    virtual void stop() = 0;
};

}  // namespace quillaro
