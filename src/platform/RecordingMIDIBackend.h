#pragma once

#include "platform/MIDIBackend.h"

#include <map>
#include <mutex>

namespace quillaro {

// A backend for tests: ports exist in memory, destinations are set by the
// test, and every delivery is recorded with the name of the port or
// destination that received it.
class RecordingMIDIBackend final : public MIDIBackend {
public:
    struct Delivery {
        std::string target;  // source name, or destination name for output-port sends
        bool viaOutputPort = false;
        std::vector<std::uint8_t> bytes;
        MIDIClock::time_point due;
    };

    int createClient(const std::string& name, NotifyHandler notify, MIDIRef& client) override;
    int createSource(MIDIRef client, const std::string& name, MIDIRef& source) override;
    int createOutputPort(MIDIRef client, const std::string& name, MIDIRef& port) override;
    void dispose(MIDIRef ref) override;
    std::vector<MIDIEndpointInfo> destinations() override;
    void received(MIDIRef source, std::span<const std::uint8_t> bytes,
                  MIDIClock::time_point due) override;
    void send(MIDIRef port, std::span<const MIDIRef> destinations,
              std::span<const std::uint8_t> bytes, MIDIClock::time_point due) override;

    // Test controls.
    // Creations of `name` (client, source or port) fail with `status`; 0 lets
    // them succeed again.
    void failCreation(const std::string& name, int status);
    // Replaces the destination list (refs are assigned) and notifies like a
    // device being plugged in or out.
    void setDestinations(std::vector<MIDIEndpointInfo> destinations);
    std::vector<Delivery> deliveries() const;
    void clearDeliveries();
    std::vector<std::string> liveObjects() const;  // names of created, undisposed objects

private:
    MIDIRef addObject(const std::string& name);

    mutable std::mutex mutex_;
    NotifyHandler notify_;
    MIDIRef nextRef_ = 1;
    std::map<std::string, int> failures_;
    std::map<MIDIRef, std::string> objects_;
    std::vector<MIDIEndpointInfo> destinations_;
    std::vector<Delivery> deliveries_;
};

}  // namespace quillaro
