#pragma once

#include "platform/JackClient.h"
#include "platform/MIDIBackend.h"
#include "platform/MIDIEventScheduler.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace quillaro {

// MIDI through a JACK server: our virtual sources and the output port are
// MIDI output ports of the (shared) JACK client; destinations are the MIDI
// inputs of other clients. Messages are written in the process cycle at the
// frame where their due time plus the common output latency falls.
//
// Without a server the backend delivers nothing and reports the failure as a
// creation status. When the server goes away it notifies serverLost once and
// delivers nothing; reconnect() opens a client again when a server runs,
// registers the same ports and notifies serverRestored.
class JackMIDIBackend final : public MIDIBackend, private JackProcessHandler {
public:
    using Opener = std::function<std::shared_ptr<JackClient>(const std::string& clientName)>;

    // `open` makes the JACK client; the default opens one on the default server.
    explicit JackMIDIBackend(Opener open = {});
    ~JackMIDIBackend() override;

    int createClient(const std::string& name, NotifyHandler notify, MIDIRef& client) override;
    int createSource(MIDIRef client, const std::string& name, MIDIRef& source) override;
    int createOutputPort(MIDIRef client, const std::string& name, MIDIRef& port) override;
    void dispose(MIDIRef ref) override;
    std::vector<MIDIEndpointInfo> destinations() override;
    bool reconnect() override;
    bool isRegistered(MIDIRef port) const override;
    // The server's port graph and metadata database: tens of milliseconds on
    // a busy machine, more right after a reattachment.
    bool listingMayTakeLong() const override { return true; }
    void received(MIDIRef source, std::span<const std::uint8_t> bytes,
                  MIDIClock::time_point due) override;
    void send(MIDIRef port, std::span<const MIDIRef> destinations,
              std::span<const std::uint8_t> bytes, MIDIClock::time_point due) override;
    MIDIClock::duration latency() const override;

    bool isConnected() const override;
    // The note-ons of `source` (a virtual source or the output port) that came
    // long overdue after the server stood still and were not played, and how
    // many cycles followed such a stall (see MIDIEventScheduler::emit).
    std::vector<std::array<std::uint8_t, 3>> droppedNoteOns(MIDIRef source) const;
    std::uint64_t longStalls() const { return scheduler_.longStalls(); }
    // The client the ports live on (null without a server); other parts of the
    // program register their ports on the same client.
    std::shared_ptr<JackClient> jackClient() const;

private:
    struct Port {
        std::string name;
        int slot = -1;
        jack_port_t* jack = nullptr;
        std::set<std::string> connections;  // output port only: destinations connected
    };

    bool openLocked();   // opens the client and registers every port
    void attachLocked(std::shared_ptr<JackClient> client);
    // Notifies serverLost once per attached client.
    void reportLoss();
    // Detaches from the client and returns it, to be released outside the
    // lock; `deactivate` stops it first (shut-down), once the messages already
    // queued have gone out.
    std::shared_ptr<JackClient> detachLocked(bool deactivate);
    // Waits until every queued message was written and the cycle that wrote
    // it has ended, at most kDrainLimit: what is sent on the way out (the
    // last note-offs) reaches the receivers before the ports close.
    void drainLocked();
    static constexpr std::chrono::milliseconds kDrainLimit{500};
    int registerLocked(Port& p);
    int addPortLocked(MIDIRef client, const std::string& name, MIDIRef& ref);
    int slotOf(MIDIRef ref) const;
    void waitForCycleLocked();

    void process(const CycleClock& cycle) override;

    Opener open_;
    mutable std::mutex mutex_;  // client and ports (never the audio thread)
    std::shared_ptr<JackClient> client_;
    std::vector<JackClient::ListenerId> listeners_;
    std::string clientName_;
    MIDIRef clientRef_ = 0;
    NotifyHandler notify_;
    std::atomic<MIDIRef> nextRef_{1};
    std::map<MIDIRef, Port> ports_;
    // The listing has a lock of its own, so that it never waits for the
    // server calls made under mutex_ (a reattachment registering its ports).
    // Taken after mutex_ where both are held.
    mutable std::mutex listMutex_;
    std::shared_ptr<JackClient> listed_;  // client_ once its ports are registered
    std::map<std::string, MIDIRef> destinationRefs_;  // stable refs by port name
    std::map<MIDIRef, std::string> destinationNames_;

    std::atomic<bool> lostReported_{false};
    // Per slot, read without the mutex: the port the audio thread writes and
    // the handle senders look up.
    std::array<std::atomic<jack_port_t*>, MIDIEventScheduler::kMaxSlots> slots_{};
    std::array<std::atomic<MIDIRef>, MIDIEventScheduler::kMaxSlots> slotRefs_{};
    std::atomic<std::uint64_t> cycles_{0};
    MIDIEventScheduler scheduler_;
};

}  // namespace quillaro
