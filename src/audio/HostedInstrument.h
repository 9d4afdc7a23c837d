#pragma once

// A hosted LV2 instrument of one track: the unit the note senders play on
// and the engine that places its node in the track's plug-in slot of the
// audio graph (slot gain = track volume; the graph's master gain and the
// slot's own limiter follow).

#include "audio/InternalSynth.h"
#include "platform/audio/AudioGraph.h"
#include "platform/lv2/Lv2PluginNode.h"

#include <memory>
#include <string>

namespace quillaro {

class HostedInstrumentUnit final : public MIDIInstrumentUnit {
public:
    explicit HostedInstrumentUnit(std::shared_ptr<Lv2PluginNode> node);
    // Hands the node to the main thread to be freed there.
    ~HostedInstrumentUnit() override;

    const std::shared_ptr<Lv2PluginNode>& node() const { return node_; }

    // Messages go to `slot` of `graph` once attached (main thread, before the
    // unit is published); before that they are dropped.
    void attach(AudioGraph* graph, int slot);
    void sendMIDI(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                  MIDIClock::time_point due) override;

private:
    std::shared_ptr<Lv2PluginNode> node_;
    AudioGraph* graph_ = nullptr;
    int slot_ = -1;
};

class PluginSlotEngine final : public InstrumentEngine {
public:
    // Installs `unit`'s node in `slot` of `graph`.
    PluginSlotEngine(AudioGraph& graph, int slot, HostedInstrumentUnit& unit);
    ~PluginSlotEngine() override;

    void setMixerVolume(float volume) override;
    // The graph's master gain serves every slot; nothing to do per slot.
    void setMasterVolume(float) override {}
    // Takes the node out of the slot; returns once the audio thread let go.
    void stop() override;
    bool isRunning() const { return graph_.isRunning(); }

private:
    AudioGraph& graph_;
    int slot_;
    bool installed_ = false;
};

} // namespace quillaro
