#pragma once

// The process-wide sound engine for test programs whose tests need no sound:
// the system MIDI backend as in the program, and an internal synth that plays
// nothing, so a test process neither loads the SoundFont into every sampler
// nor renders an audio graph. Tests of the sound itself build their own
// manager on the real graph.

#include "audio/InternalSynth.h"
#include "audio/MIDIManager.h"
#include "platform/JackMIDIBackend.h"
#include "platform/RecordingMIDIBackend.h"

#include <memory>

namespace quillaro::testing {

class SilentSynth final : public InternalSynth {
public:
    bool hasSoundBank() const override { return true; }
    bool loadInstrument(int, std::uint8_t, std::uint8_t) override { return true; }
    void setSamplerGain(int, float) override {}
    void setNodeVolume(int, float) override {}
    void setMasterVolume(float) override {}
    void noteOn(int, std::uint8_t, std::uint8_t, MIDIClock::time_point) override {}
    void noteOff(int, std::uint8_t, MIDIClock::time_point) override {}
    void controlChange(int, std::uint8_t, std::uint8_t, MIDIClock::time_point) override {}
    bool start(std::string&) override { return true; }
    void stop() override {}
};

// Call before anything uses MIDIManager::shared().
inline bool installSilentSharedMIDIManager()
{
    return MIDIManager::setSharedFactory([] {
        return std::make_shared<MIDIManager>(std::make_unique<JackMIDIBackend>(), std::make_unique<SilentSynth>());
    });
}

// The same with a recording MIDI backend in place of the system's, so tests
// can read what the views played (MIDIManager::shared().backend()).
inline bool installRecordingSharedMIDIManager()
{
    return MIDIManager::setSharedFactory([] {
        return std::make_shared<MIDIManager>(std::make_unique<RecordingMIDIBackend>(), std::make_unique<SilentSynth>());
    });
}

} // namespace quillaro::testing
