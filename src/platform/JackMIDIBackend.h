#pragma once

#include "platform/MIDIBackend.h"
#include "platform/MIDIEventScheduler.h"

#include <jack/jack.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace quillaro {

// MIDI through a JACK server: the client owns MIDI output ports (our virtual
// sources and the output port); destinations are the MIDI inputs of other
// clients. Messages are written in the process callback at the frame where
// their due time plus one constant latency falls.
//
// Without a server the backend delivers nothing and reports the failure as a
// creation status; when the server goes away it notifies serverLost once and
// behaves the same; the next destinations() call reconnects when a server is
// back, registers the same ports again and notifies serverRestored.
class JackMIDIBackend final : public MIDIBackend {
public:
    // Time a producer may lag behind a message's due time (one sequencer
    // tick and a margin); the latency is one period more than this.
    static constexpr std::int64_t kProducerSlackUs = 10'000;

    JackMIDIBackend();
    ~JackMIDIBackend() override;

    int createClient(const std::string& name, NotifyHandler notify, MIDIRef& client) override;
    int createSource(MIDIRef client, const std::string& name, MIDIRef& source) override;
    int createOutputPort(MIDIRef client, const std::string& name, MIDIRef& port) override;
    void dispose(MIDIRef ref) override;
    std::vector<MIDIEndpointInfo> destinations() override;
    void received(MIDIRef source, std::span<const std::uint8_t> bytes,
                  MIDIClock::time_point due) override;
    void send(MIDIRef port, std::span<const MIDIRef> destinations,
              std::span<const std::uint8_t> bytes, MIDIClock::time_point due) override;
    MIDIClock::duration latency() const override;

    bool isConnected() const { return alive_.load(); }

private:
    struct Port {
        std::string name;
        int slot = -1;
        jack_port_t* jack = nullptr;
        std::set<std::string> connections;  // output port only: destinations connected
        MIDIClock::time_point lastDue{};     // output port only: latest message sent
    };

    bool openLocked();             // opens the client and registers every port
    void closeLocked();            // deactivates and closes the client
    int registerLocked(Port& p);   // 0 or a failure status
    int slotOf(MIDIRef ref) const;
    int addPortLocked(MIDIRef client, const std::string& name, MIDIRef& ref);
    void unregisterLocked(Port& p);
    void waitForCycleLocked();
    void updateLatency();

    static int process(jack_nframes_t nframes, void* arg);
    static void shutdown(jack_status_t, const char*, void* arg);
    static void portRegistered(jack_port_id_t, int, void* arg);
    static void portRenamed(jack_port_id_t, const char*, const char*, void* arg);
    static int bufferSizeChanged(jack_nframes_t, void* arg);

    mutable std::mutex mutex_;  // client, ports, destination table (never the audio thread)
    jack_client_t* client_ = nullptr;
    std::string clientName_;
    MIDIRef clientRef_ = 0;
    NotifyHandler notify_;
    MIDIRef nextRef_ = 1;
    std::map<MIDIRef, Port> ports_;
    std::map<std::string, MIDIRef> destinationRefs_;  // stable refs by port name
    std::map<MIDIRef, std::string> destinationNames_;

    std::atomic<bool> alive_{false};
    std::atomic<bool> lostReported_{false};
    // Per slot, read without the mutex: the port the audio thread writes and
    // the handle senders look up.
    std::array<std::atomic<jack_port_t*>, MIDIEventScheduler::kMaxSlots> slots_{};
    std::array<std::atomic<MIDIRef>, MIDIEventScheduler::kMaxSlots> slotRefs_{};
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<std::int64_t> latencyUs_{0};
    MIDIEventScheduler scheduler_;
};

}  // namespace quillaro
