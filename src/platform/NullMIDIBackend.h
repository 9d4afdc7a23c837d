#pragma once

#include "platform/MIDIBackend.h"

namespace quillaro {

// The backend without a MIDI server: the client cannot be created, there are
// no destinations and nothing is delivered.
class NullMIDIBackend final : public MIDIBackend {
public:
    // Status reported for every creation.
    static constexpr int kUnavailableStatus = -1;

    int createClient(const std::string&, NotifyHandler, MIDIRef& client) override {
        client = 0;
        return kUnavailableStatus;
    }
    int createSource(MIDIRef, const std::string&, MIDIRef& source) override {
        source = 0;
        return kUnavailableStatus;
    }
    int createOutputPort(MIDIRef, const std::string&, MIDIRef& port) override {
        port = 0;
        return kUnavailableStatus;
    }
    void dispose(MIDIRef) override {}
    std::vector<MIDIEndpointInfo> destinations() override { return {}; }
    void received(MIDIRef, std::span<const std::uint8_t>, MIDIClock::time_point) override {}
    void send(MIDIRef, std::span<const MIDIRef>, std::span<const std::uint8_t>,
              MIDIClock::time_point) override {}
};

}  // namespace quillaro
