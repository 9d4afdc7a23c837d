#include "audio/HostedInstrument.h"

#include "platform/MainQueue.h"

namespace quillaro {

HostedInstrumentUnit::HostedInstrumentUnit(std::shared_ptr<Lv2PluginNode> node)
    : node_(std::move(node))
{
}

HostedInstrumentUnit::~HostedInstrumentUnit()
{
    // A sender thread may drop the last reference; the instance is freed on
    // the main thread (in place when there is no event loop).
    if (node_ && !MainQueue::isMainThread()) MainQueue::post([node = std::move(node_)] {});
}

void HostedInstrumentUnit::attach(AudioGraph* graph, int slot)
{
    graph_ = graph;
    slot_ = slot;
}

void HostedInstrumentUnit::sendMIDI(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                    MIDIClock::time_point due)
{
    if (!graph_) return;
    const std::uint8_t bytes[] = {status, data1, data2};
    graph_->sendPluginMidi(slot_, bytes, sizeof bytes, due);
}

PluginSlotEngine::PluginSlotEngine(AudioGraph& graph, int slot, HostedInstrumentUnit& unit)
    : graph_(graph)
    , slot_(slot)
{
    graph_.setPluginNode(slot_, unit.node());
    unit.attach(&graph_, slot_);
    installed_ = true;
}

PluginSlotEngine::~PluginSlotEngine() { stop(); }

void PluginSlotEngine::setMixerVolume(float volume) { graph_.setPluginGain(slot_, volume); }

void PluginSlotEngine::stop()
{
    if (!installed_) return;
    installed_ = false;
    graph_.setPluginNode(slot_, nullptr);
}

} // namespace quillaro
