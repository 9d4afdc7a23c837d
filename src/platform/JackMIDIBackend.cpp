/*
 * Implements the MIDI backend on one JACK client, which the opener supplies. createClient opens
 * and attaches the client. Each source or output port takes a free scheduler slot and a JACK MIDI
 * output port. received and send push messages into the scheduler under their slot number. The
 * audio thread's process call collects them, writes each into its port's buffer at its frame, then
 * counts the cycle. The other threads read slots_, slotRefs_ and cycles_ without mutex_, and
 * destinations() uses only listMutex_ and listed_. When the server is lost, reconnect drops the
 * dead client, opens a new one outside the lock and registers the same ports again.
 */
#include "platform/JackMIDIBackend.h"

#include <jack/metadata.h>
#include <jack/midiport.h>
#include <jack/uuid.h>

#include <thread>
#include <utility>

namespace quillaro {

namespace {

// Stable 32-bit id of a port name (FNV-1a), so a saved choice survives
// restarts of the other program.
std::int32_t uniqueIdFor(const std::string& name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    // Since C++20 the cast keeps the bits, so hashes above INT32_MAX come out negative.
    return static_cast<std::int32_t>(h);
}

// Returns an empty string when the port has no pretty-name property, the look-up fails or the
// value is null; both strings libjack hands back are freed here.
std::string prettyName(jack_port_t* port) {
    // libjack keeps one metadata store for the whole process and sets it up
    // again, unlocked, on every look-up, whatever client asks: the look-ups of
    // several clients' listings take turns.
    static std::mutex metadataMutex;
    std::lock_guard lock(metadataMutex);
    char* value = nullptr;
    char* type = nullptr;
    std::string name;
    if (jack_get_property(jack_port_uuid(port), JACK_METADATA_PRETTY_NAME, &value, &type) == 0 && value)
        name = value;
    if (value) jack_free(value);
    if (type) jack_free(type);
    return name;
}

// The status every call reports when there is no client or its server is gone.
constexpr int kNoServerStatus = JackFailure | JackServerFailed;

// Polls `done` every millisecond until it holds, the client is gone or
// `limit` has passed.
template <class Done>
void waitFor(const JackClient& client, MIDIClock::duration limit, Done done) {
    // done() is checked before any sleep, so a condition already met returns at once; a limit of
    // zero or less returns after one check.
    const auto deadline = MIDIClock::now() + limit;
    while (!done() && client.isAlive() && MIDIClock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// An empty opener is replaced by one that calls JackClient::open, so open_ is always callable.
JackMIDIBackend::JackMIDIBackend(Opener open)
    : open_(open ? std::move(open) : Opener([](const std::string& name) { return JackClient::open(name); })) {}

JackMIDIBackend::~JackMIDIBackend() {
    // Declared before the lock_guard, so the client is released after mutex_ is unlocked.
    std::shared_ptr<JackClient> released;
    std::lock_guard lock(mutex_);
    released = detachLocked(/*deactivate=*/true);
}

bool JackMIDIBackend::isConnected() const {
    std::lock_guard lock(mutex_);
    return client_ && client_->isAlive();
}

std::shared_ptr<JackClient> JackMIDIBackend::jackClient() const {
    std::lock_guard lock(mutex_);
    return client_;
}

// Each call stores the name; a live client is kept, else one is opened. The handle is issued once
// and returned again by later calls.
int JackMIDIBackend::createClient(const std::string& name, NotifyHandler notify, MIDIRef& client) {
    std::lock_guard lock(mutex_);
    clientName_ = name;
    // Set once: the server's threads may be calling it.
    if (!notify_) notify_ = std::move(notify);
    if (!(client_ && client_->isAlive()) && !openLocked()) {
        client = 0;
        return kNoServerStatus;
    }
    if (clientRef_ == 0) clientRef_ = nextRef_++;
    client = clientRef_;
    return 0;
}

// Sources and the output port share this path: both are JACK output ports. The lowest slot whose
// ref is 0 is taken. Registration comes before a ref is issued, so a failed one uses no ref and
// leaves the slot free.
int JackMIDIBackend::addPortLocked(MIDIRef client, const std::string& name, MIDIRef& ref) {
    ref = 0;
    if (client == 0 || client != clientRef_ || !client_ || !client_->isAlive()) return kNoServerStatus;
    int slot = 0;
    while (slot < MIDIEventScheduler::kMaxSlots && slotRefs_[slot].load() != 0) ++slot;
    if (slot == MIDIEventScheduler::kMaxSlots) return JackFailure;
    Port p{name, slot, nullptr, {}};
    if (int status = registerLocked(p)) return status;
    ref = nextRef_++;
    ports_[ref] = std::move(p);
    // Set last: registerLocked already published the port in slots_, so slotOf finds the slot only
    // once it has a port.
    slotRefs_[slot] = ref;
    return 0;
}

int JackMIDIBackend::createSource(MIDIRef client, const std::string& name, MIDIRef& source) {
    std::lock_guard lock(mutex_);
    return addPortLocked(client, name, source);
}

int JackMIDIBackend::createOutputPort(MIDIRef client, const std::string& name, MIDIRef& port) {
    std::lock_guard lock(mutex_);
    return addPortLocked(client, name, port);
}

// Used for new ports and again for every kept port after an attach. The new port has no
// connections, so the old set is cleared. Storing it in slots_ lets the audio thread start writing
// to it.
int JackMIDIBackend::registerLocked(Port& p) {
    if (!client_->isAlive()) return kNoServerStatus;
    p.jack = jack_port_register(client_->handle(), p.name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!p.jack) return JackFailure;
    p.connections.clear();
    slots_[p.slot] = p.jack;
    return 0;
}

void JackMIDIBackend::waitForCycleLocked() {
    // After this the audio thread no longer holds a port pointer taken
    // before the slot was cleared.
    if (!client_ || !client_->isAlive()) return;
    // A cycle still running when the slot was cleared raises the count only as it ends, so any
    // change of the count is enough. The wait is capped at 200 ms.
    const auto seen = cycles_.load();
    waitFor(*client_, std::chrono::milliseconds(200), [&] { return cycles_.load() != seen; });
}

void JackMIDIBackend::reportLoss() {
    // The exchange lets only the first caller notify; attachLocked clears the flag for each new
    // client.
    if (!lostReported_.exchange(true) && notify_) notify_(MIDINotification::serverLost);
}

void JackMIDIBackend::attachLocked(std::shared_ptr<JackClient> client) {
    client_ = std::move(client);
    // Messages queued for the old client are discarded and every slot then reads as drained, so no
    // drain waits on them.
    scheduler_.reset();
    lostReported_ = false;
    // Listening comes before the ports: a server may go while they register.
    listeners_.push_back(client_->addShutdownListener([this] { reportLoss(); }));
    listeners_.push_back(client_->addPortsChangedListener([this] {
        if (notify_) notify_(MIDINotification::setupChanged);
    }));
    // A port that fails to register keeps a null handle; isRegistered then reports it false.
    for (auto& [ref, p] : ports_) registerLocked(p);
    // Added after the ports are registered and the scheduler is reset, so the first cycle sees a
    // consistent state.
    client_->addProcessHandler(this);
    {
        std::lock_guard listLock(listMutex_);
        // Published only now, so destinations() never uses a client whose ports are still
        // registering.
        listed_ = client_;
    }
    // The client tells of its server's end once: one that came before the
    // listener was added is reported here.
    if (!client_->isAlive()) reportLoss();
}

bool JackMIDIBackend::openLocked() {
    auto client = open_(clientName_);
    if (!client || !client->isAlive()) return false;
    attachLocked(std::move(client));
    return true;
}

// Both phases share one deadline, so the whole wait stays within kDrainLimit.
void JackMIDIBackend::drainLocked() {
    if (!client_ || !client_->isAlive()) return;
    const auto deadline = MIDIClock::now() + kDrainLimit;
    waitFor(*client_, kDrainLimit, [&] {
        for (int i = 0; i < MIDIEventScheduler::kMaxSlots; ++i)
            if (slots_[i].load() && !scheduler_.isDrained(i)) return false;
        return true;
    });
    // The cycle that wrote the last of them may still be running (the count
    // rises at its end); once the one after it has run, every receiver has
    // read them.
    const auto written = cycles_.load();
    // Example: if written reads 10 while the writing cycle runs, that cycle's end makes 11 and the
    // next full cycle 12. The remaining time may be zero or less, and then one check is made.
    waitFor(*client_, deadline - MIDIClock::now(), [&] { return cycles_.load() >= written + 2; });
}

// Drains while the ports are still published, then hides the client from listings and empties
// slots_, so the audio thread writes nothing more. Ports stay in ports_ with null handles, so a
// later attach registers the same names.
std::shared_ptr<JackClient> JackMIDIBackend::detachLocked(bool deactivate) {
    if (!client_) return nullptr;
    if (deactivate) drainLocked();
    {
        std::lock_guard listLock(listMutex_);
        listed_.reset();
    }
    for (auto& s : slots_) s = nullptr;
    client_->removeProcessHandler(this);
    for (auto id : listeners_) client_->removeListener(id);
    listeners_.clear();
    if (client_->isAlive()) {
        // The client stops before its ports go: unregistering ports of an
        // active client races libjack's own threads.
        if (deactivate) client_->deactivate();
        for (auto& [ref, p] : ports_)
            if (p.jack) jack_port_unregister(client_->handle(), p.jack);
    }
    for (auto& [ref, p] : ports_) p.jack = nullptr;
    return std::exchange(client_, nullptr);
}

// A client ref detaches it and forgets every port and the name, so reconnect then has nothing to
// do. A port ref frees its slot and unregisters it. Any other ref, destination refs included, is
// ignored.
void JackMIDIBackend::dispose(MIDIRef ref) {
    std::shared_ptr<JackClient> released; // let go after the lock
    std::lock_guard lock(mutex_);
    // clientRef_ is 0 while no client exists, so without the first test dispose(0) would match it.
    if (ref != 0 && ref == clientRef_) {
        released = detachLocked(/*deactivate=*/true);
        for (auto& r : slotRefs_) r = 0;
        ports_.clear();
        clientRef_ = 0;
        clientName_.clear();
        return;
    }
    auto it = ports_.find(ref);
    if (it == ports_.end()) return;
    Port& p = it->second;
    // The slot is emptied first and a cycle is waited out, so the audio thread holds no pointer to
    // the port when it is unregistered.
    slots_[p.slot] = nullptr;
    slotRefs_[p.slot] = 0;
    waitForCycleLocked();
    if (client_ && client_->isAlive() && p.jack) jack_port_unregister(client_->handle(), p.jack);
    ports_.erase(it);
}

bool JackMIDIBackend::reconnect() {
    // A lost server's client is let go and a new one opened outside the
    // lock: both may wait on libjack.
    std::shared_ptr<JackClient> lost;
    std::string reopenAs;
    {
        std::lock_guard lock(mutex_);
        // Returns false while the client is live, and also when no client was asked for or it was
        // disposed (empty name).
        if ((client_ && client_->isAlive()) || clientName_.empty()) return false;
        lost = detachLocked(/*deactivate=*/false);
        reopenAs = clientName_;
    }
    // Releases the dead client outside the lock, before the new one is opened.
    lost.reset();
    std::shared_ptr<JackClient> opened = open_(reopenAs);
    NotifyHandler notify;
    {
        std::lock_guard lock(mutex_);
        // Another thread may have attached a client, disposed, or asked for a new name while the
        // lock was free; then the new client is dropped with `opened`.
        if (!opened || !opened->isAlive() || client_ || clientName_ != reopenAs) return false;
        attachLocked(std::move(opened));
        // A server lost while the ports registered was reported as lost.
        if (!client_->isAlive()) return false;
        // Copied so the handler runs without mutex_ held.
        notify = notify_;
    }
    if (notify) notify(MIDINotification::serverRestored);
    return true;
}

bool JackMIDIBackend::isRegistered(MIDIRef port) const {
    std::lock_guard lock(mutex_);
    const auto it = ports_.find(port);
    return it != ports_.end() && it->second.jack && client_ && client_->isAlive();
}

// Lists other clients' MIDI inputs and leaves out this client's own ports. A ref is issued the
// first time a name is seen and reused for that name on every later listing, also across
// reconnects, because names are never removed from the maps.
std::vector<MIDIEndpointInfo> JackMIDIBackend::destinations() {
    std::vector<MIDIEndpointInfo> result;
    std::lock_guard lock(listMutex_);
    if (!listed_ || !listed_->isAlive()) return result;
    jack_client_t* c = listed_->handle();
    const std::vector<std::string> names = JackClient::portNames(c, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    for (const std::string& name : names) {
        jack_port_t* port = jack_port_by_name(c, name.c_str());
        if (!port || jack_port_is_mine(c, port)) continue;
        MIDIEndpointInfo info;
        info.name = name;
        info.displayName = prettyName(port);
        info.uniqueId = uniqueIdFor(info.name);
        auto [it, added] = destinationRefs_.emplace(info.name, 0);
        if (added) {
            it->second = nextRef_++;
            destinationNames_[it->second] = info.name;
        }
        info.ref = it->second;
        result.push_back(std::move(info));
    }
    return result;
}

// Scans the atomics without a lock; returns -1 for 0 or for a ref that holds no slot.
int JackMIDIBackend::slotOf(MIDIRef ref) const {
    if (ref == 0) return -1;
    for (int i = 0; i < MIDIEventScheduler::kMaxSlots; ++i)
        if (slotRefs_[i].load() == ref) return i;
    return -1;
}

std::vector<std::array<std::uint8_t, 3>> JackMIDIBackend::droppedNoteOns(MIDIRef source) const {
    std::vector<std::array<std::uint8_t, 3>> notes;
    // An unknown source has slot -1, so no entry matches and the list is empty.
    const int slot = slotOf(source);
    for (std::size_t i = 0, n = scheduler_.droppedNoteOnCount(); i < n; ++i)
        if (const auto dropped = scheduler_.droppedNoteOn(i); slot >= 0 && dropped.slot == slot)
            notes.push_back(dropped.bytes);
    return notes;
}

void JackMIDIBackend::received(MIDIRef source, std::span<const std::uint8_t> bytes, MIDIClock::time_point due) {
    const int slot = slotOf(source);
    // Nothing is queued for a slot with no port (server gone or port disposed); a full ring drops
    // the message silently.
    if (slot < 0 || !slots_[slot].load()) return;
    scheduler_.push(slot, bytes, due);
}

// Holds mutex_ only while changing connections, which calls the server, and pushes outside it.
// Destination refs never listed are skipped. Example: with connections {A,B} and wanted {B,C}, A
// is disconnected and C connected.
void JackMIDIBackend::send(MIDIRef port, std::span<const MIDIRef> destinations,
                           std::span<const std::uint8_t> bytes, MIDIClock::time_point due) {
    int slot = -1;
    {
        std::lock_guard lock(mutex_);
        auto it = ports_.find(port);
        if (it == ports_.end() || !client_ || !client_->isAlive() || !it->second.jack) return;
        Port& p = it->second;
        std::set<std::string> wanted;
        {
            std::lock_guard listLock(listMutex_);
            for (MIDIRef d : destinations)
                if (auto n = destinationNames_.find(d); n != destinationNames_.end()) wanted.insert(n->second);
        }
        if (wanted != p.connections) {
            // Messages already queued for the old destinations leave first.
            const auto deadline = MIDIClock::now() + std::chrono::milliseconds(500);
            while (!scheduler_.isDrained(p.slot) && client_->isAlive() && MIDIClock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            jack_client_t* c = client_->handle();
            const char* own = jack_port_name(p.jack);
            for (const auto& name : p.connections)
                if (!wanted.count(name)) jack_disconnect(c, own, name.c_str());
            for (const auto& name : wanted)
                if (!p.connections.count(name)) jack_connect(c, own, name.c_str());
            // The server makes new connections visible at its next cycle;
            // a message written before then would not reach them.
            const auto connectedBy = MIDIClock::now() + std::chrono::milliseconds(500);
            auto allConnected = [&] {
                for (const auto& name : wanted)
                    if (!jack_port_connected_to(p.jack, name.c_str())) return false;
                return true;
            };
            while (!allConnected() && client_->isAlive() && MIDIClock::now() < connectedBy)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            p.connections = std::move(wanted);
        }
        // With no connected destination the message is dropped rather than queued.
        if (p.connections.empty()) return;
        slot = p.slot;
    }
    scheduler_.push(slot, bytes, due);
}

MIDIClock::duration JackMIDIBackend::latency() const {
    return std::chrono::duration_cast<MIDIClock::duration>(kOutputLatency);
}

// Runs on the audio thread. JACK requires each output MIDI buffer to be cleared every cycle before
// writing. A slot without a port has a null buffer, so events for it are discarded.
void JackMIDIBackend::process(const CycleClock& cycle) {
    scheduler_.collect(MIDIClock::now());
    std::array<void*, MIDIEventScheduler::kMaxSlots> buffers{};
    for (int i = 0; i < MIDIEventScheduler::kMaxSlots; ++i) {
        if (jack_port_t* port = slots_[i].load(std::memory_order_acquire)) {
            buffers[i] = jack_port_get_buffer(port, cycle.frames);
            jack_midi_clear_buffer(buffers[i]);
        }
    }
    scheduler_.emit(cycle, kOutputLatency,
                    [&](std::uint8_t slot, std::uint32_t frame, const std::uint8_t* data, std::size_t size) {
                        if (buffers[slot]) jack_midi_event_write(buffers[slot], frame, data, size);
                    });
    // Raised only after every write of the cycle, so a change in the count means a whole cycle's
    // output is done.
    cycles_.fetch_add(1, std::memory_order_release);
}

std::unique_ptr<MIDIBackend> makeSystemMIDIBackend() { return std::make_unique<JackMIDIBackend>(); }

}  // namespace quillaro
