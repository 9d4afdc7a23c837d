#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quillaro {

// Handle of a MIDI client, source, output port or destination; 0 means none.
using MIDIRef = std::uint32_t;
using MIDIClock = std::chrono::steady_clock;

// Largest message a single delivery carries (a 256-byte packet list minus
// its list and packet headers).
inline constexpr std::size_t kMaxMIDIMessageSize = 242;

// One MIDI input of another program that Quillaro can send to.
struct MIDIEndpointInfo {
    MIDIRef ref = 0;
    std::string name;         // the port's own name
    std::string displayName;  // a friendlier name when the system has one, else empty
    std::int32_t uniqueId = 0;  // stable across sessions; 0 when unknown
};

enum class MIDINotification {
    setupChanged = 1,
    objectAdded = 2,
    objectRemoved = 3,
    serverLost = 100,      // the MIDI server went away; every port is inactive
    serverRestored = 101,  // a server is back and the ports exist again
};

// The system MIDI layer as the sound engine sees it: a client owning virtual
// sources (ports other programs read from) and an output port that reaches
// chosen destinations. Sending is allowed from any thread; every message
// carries the time it was due, and backends that can schedule deliver it a
// constant latency after that time.
class MIDIBackend {
public:
    using NotifyHandler = std::function<void(MIDINotification)>;

    virtual ~MIDIBackend() = default;

    // Each returns a status, 0 on success, and writes the new handle.
    // The notification handler may be called on any thread.
    virtual int createClient(const std::string& name, NotifyHandler notify, MIDIRef& client) = 0;
    virtual int createSource(MIDIRef client, const std::string& name, MIDIRef& source) = 0;
    virtual int createOutputPort(MIDIRef client, const std::string& name, MIDIRef& port) = 0;
    // Disposes a source, an output port or the client (with all it owns).
    virtual void dispose(MIDIRef ref) = 0;

    // The current destinations in the system's order; none while the server
    // is gone. Never waits for a server to answer.
    virtual std::vector<MIDIEndpointInfo> destinations() = 0;
    // Whether destinations() reads system state that may take a while to
    // reach (then it is not called on the main thread).
    virtual bool listingMayTakeLong() const { return false; }

    // Tries to reach the server again after it went away or when it was
    // missing at creation; on success registers the same ports and notifies
    // serverRestored. May wait on the system: never on the main thread.
    // Returns whether it restored; nothing to do (connected, or no client
    // asked for) is false.
    virtual bool reconnect() { return false; }
    // Whether a source or output port is registered with the server now (a
    // returning server may not have taken one back).
    virtual bool isRegistered(MIDIRef port) const { return port != 0; }
    // Whether the client is on a server that runs now (false once the server
    // went away, until reconnect() restores it).
    virtual bool isConnected() const { return true; }

    // Emits a message as if received from one of our virtual sources.
    virtual void received(MIDIRef source, std::span<const std::uint8_t> bytes,
                          MIDIClock::time_point due) = 0;
    // Sends a message through an output port to each of the given destinations.
    virtual void send(MIDIRef port, std::span<const MIDIRef> destinations,
                      std::span<const std::uint8_t> bytes, MIDIClock::time_point due) = 0;

    // Constant delay between a message's due time and its delivery.
    virtual MIDIClock::duration latency() const { return MIDIClock::duration::zero(); }
};

// The JACK backend when a server runs, else a null backend.
std::unique_ptr<MIDIBackend> makeSystemMIDIBackend();

}  // namespace quillaro
