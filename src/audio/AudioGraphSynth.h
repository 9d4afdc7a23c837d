#pragma once

#include "audio/InternalSynth.h"
#include "platform/JackClient.h"
#include "platform/audio/AudioGraph.h"

#include <functional>
#include <memory>

namespace quillaro {

// The internal samplers on the audio graph: seven FluidSynth nodes with their
// mixer gains, master gain and peak limiter, played on the JACK client that
// `client` returns (the MIDI ports' client), or on the graph's clock thread
// when there is none.
class AudioGraphSynth final : public InternalSynth {
public:
    using ClientSource = std::function<std::shared_ptr<JackClient>()>;

    AudioGraphSynth(AudioGraph::Options options, ClientSource client);
    ~AudioGraphSynth() override;

    bool hasSoundBank() const override { return graph_.hasSoundFont(); }
    bool isSoundBankReady() const override { return graph_.isSoundFontReady(); }
    bool loadInstrument(int node, std::uint8_t bankMSB, std::uint8_t program) override;
    void setSamplerGain(int node, float decibels) override;
    void setNodeVolume(int node, float volume) override;
    void setMasterVolume(float volume) override;
    void noteOn(int node, std::uint8_t note, std::uint8_t velocity, MIDIClock::time_point due) override;
    void noteOff(int node, std::uint8_t note, MIDIClock::time_point due) override;
    void controlChange(int node, std::uint8_t controller, std::uint8_t value, MIDIClock::time_point due) override;
    bool start(std::string& error) override;
    void stop() override;
    AudioGraph* instrumentGraph() override { return &graph_; }

    AudioGraph& graph() { return graph_; }

private:
    AudioGraph graph_;
    ClientSource client_;
};

}  // namespace quillaro
