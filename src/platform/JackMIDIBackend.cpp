#include "platform/JackMIDIBackend.h"

#include <jack/metadata.h>
#include <jack/midiport.h>
#include <jack/uuid.h>

#include <thread>

namespace quillaro {

namespace {

std::int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               MIDIClock::now().time_since_epoch())
        .count();
}

// Stable 32-bit id of a port name (FNV-1a), so a saved choice survives
// restarts of the other program.
std::int32_t uniqueIdFor(const std::string& name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return static_cast<std::int32_t>(h);
}

std::string prettyName(jack_port_t* port) {
    char* value = nullptr;
    char* type = nullptr;
    std::string name;
    if (jack_get_property(jack_port_uuid(port), JACK_METADATA_PRETTY_NAME, &value, &type) == 0 &&
        value)
        name = value;
    if (value) jack_free(value);
    if (type) jack_free(type);
    return name;
}

constexpr int kNoServerStatus = JackFailure | JackServerFailed;

}  // namespace

JackMIDIBackend::JackMIDIBackend() = default;

JackMIDIBackend::~JackMIDIBackend() {
    std::lock_guard lock(mutex_);
    closeLocked();
}

int JackMIDIBackend::createClient(const std::string& name, NotifyHandler notify, MIDIRef& client) {
    std::unique_lock lock(mutex_);
    clientName_ = name;
    notify_ = std::move(notify);
    if (!client_ && !openLocked()) {
        client = 0;
        return kNoServerStatus;
    }
    if (clientRef_ == 0) clientRef_ = nextRef_++;
    client = clientRef_;
    return 0;
}

int JackMIDIBackend::addPortLocked(MIDIRef client, const std::string& name, MIDIRef& ref) {
    ref = 0;
    if (client == 0 || client != clientRef_ || !alive_) return kNoServerStatus;
    int slot = 0;
    while (slot < MIDIEventScheduler::kMaxSlots && slotRefs_[slot].load() != 0) ++slot;
    if (slot == MIDIEventScheduler::kMaxSlots) return JackFailure;
    Port p{name, slot, nullptr, {}};
    if (int status = registerLocked(p)) return status;
    ref = nextRef_++;
    ports_[ref] = std::move(p);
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

int JackMIDIBackend::registerLocked(Port& p) {
    p.jack = jack_port_register(client_, p.name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!p.jack) return JackFailure;
    p.connections.clear();
    slots_[p.slot] = p.jack;
    return 0;
}

void JackMIDIBackend::unregisterLocked(Port& p) {
    slots_[p.slot] = nullptr;
    slotRefs_[p.slot] = 0;
    waitForCycleLocked();
    if (client_ && p.jack && alive_) jack_port_unregister(client_, p.jack);
    p.jack = nullptr;
}

void JackMIDIBackend::waitForCycleLocked() {
    // After this the audio thread no longer holds a port pointer taken
    // before the slot was cleared.
    if (!alive_) return;
    const auto start = MIDIClock::now();
    const auto seen = cycles_.load();
    while (cycles_.load() == seen && MIDIClock::now() - start < std::chrono::milliseconds(200))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool JackMIDIBackend::openLocked() {
    jack_status_t status{};
    client_ = jack_client_open(clientName_.c_str(), JackNoStartServer, &status);
    if (!client_) return false;
    jack_set_process_callback(client_, &JackMIDIBackend::process, this);
    jack_on_info_shutdown(client_, &JackMIDIBackend::shutdown, this);
    jack_set_port_registration_callback(client_, &JackMIDIBackend::portRegistered, this);
    jack_set_port_rename_callback(client_, &JackMIDIBackend::portRenamed, this);
    jack_set_buffer_size_callback(client_, &JackMIDIBackend::bufferSizeChanged, this);
    for (auto& [ref, p] : ports_) registerLocked(p);
    scheduler_.reset();
    alive_ = true;
    lostReported_ = false;
    updateLatency();
    if (jack_activate(client_) != 0) {
        closeLocked();
        return false;
    }
    return true;
}

void JackMIDIBackend::closeLocked() {
    if (!client_) return;
    for (auto& s : slots_) s = nullptr;
    if (alive_) jack_deactivate(client_);
    alive_ = false;
    jack_client_close(client_);
    client_ = nullptr;
    for (auto& [ref, p] : ports_) p.jack = nullptr;
}

void JackMIDIBackend::dispose(MIDIRef ref) {
    std::lock_guard lock(mutex_);
    if (ref != 0 && ref == clientRef_) {
        closeLocked();
        for (auto& r : slotRefs_) r = 0;
        ports_.clear();
        clientRef_ = 0;
        clientName_.clear();
        return;
    }
    auto it = ports_.find(ref);
    if (it == ports_.end()) return;
    unregisterLocked(it->second);
    ports_.erase(it);
}

std::vector<MIDIEndpointInfo> JackMIDIBackend::destinations() {
    std::vector<MIDIEndpointInfo> result;
    bool restored = false;
    NotifyHandler notify;
    {
        std::lock_guard lock(mutex_);
        if (!alive_ && !clientName_.empty()) {
            closeLocked();
            restored = openLocked();
        }
        notify = notify_;
        if (!alive_) return result;
        const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        for (int i = 0; names && names[i]; ++i) {
            jack_port_t* port = jack_port_by_name(client_, names[i]);
            if (!port || jack_port_is_mine(client_, port)) continue;
            MIDIEndpointInfo info;
            info.name = names[i];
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
        if (names) jack_free(names);
    }
    if (restored && notify) notify(MIDINotification::serverRestored);
    return result;
}

int JackMIDIBackend::slotOf(MIDIRef ref) const {
    if (ref == 0) return -1;
    for (int i = 0; i < MIDIEventScheduler::kMaxSlots; ++i)
        if (slotRefs_[i].load() == ref) return i;
    return -1;
}

void JackMIDIBackend::received(MIDIRef source, std::span<const std::uint8_t> bytes,
                               MIDIClock::time_point due) {
    const int slot = slotOf(source);
    if (slot < 0 || !alive_) return;
    scheduler_.push(slot, bytes, due);
}

void JackMIDIBackend::send(MIDIRef port, std::span<const MIDIRef> destinations,
                           std::span<const std::uint8_t> bytes, MIDIClock::time_point due) {
    int slot = -1;
    {
        std::lock_guard lock(mutex_);
        auto it = ports_.find(port);
        if (it == ports_.end() || !alive_ || !it->second.jack) return;
        Port& p = it->second;
        std::set<std::string> wanted;
        for (MIDIRef d : destinations)
            if (auto n = destinationNames_.find(d); n != destinationNames_.end()) wanted.insert(n->second);
        if (wanted != p.connections) {
            // Messages already queued for the old destinations leave first.
            const auto flushed = p.lastDue + latency() + std::chrono::milliseconds(2) +
                                 std::chrono::microseconds(latencyUs_.load() - kProducerSlackUs);
            const auto wait = std::min<MIDIClock::duration>(flushed - MIDIClock::now(),
                                                            std::chrono::milliseconds(200));
            if (wait > MIDIClock::duration::zero()) std::this_thread::sleep_for(wait);
            const char* own = jack_port_name(p.jack);
            for (const auto& name : p.connections)
                if (!wanted.count(name)) jack_disconnect(client_, own, name.c_str());
            for (const auto& name : wanted)
                if (!p.connections.count(name)) jack_connect(client_, own, name.c_str());
            p.connections = std::move(wanted);
        }
        if (p.connections.empty()) return;
        p.lastDue = std::max(p.lastDue, due);
        slot = p.slot;
    }
    scheduler_.push(slot, bytes, due);
}

MIDIClock::duration JackMIDIBackend::latency() const {
    return std::chrono::microseconds(latencyUs_.load());
}

void JackMIDIBackend::updateLatency() {
    if (!client_) return;
    const double rate = jack_get_sample_rate(client_);
    const double frames = jack_get_buffer_size(client_);
    const auto periodUs = rate > 0 ? static_cast<std::int64_t>(frames * 1e6 / rate) : 0;
    latencyUs_ = periodUs + kProducerSlackUs;
}

int JackMIDIBackend::process(jack_nframes_t nframes, void* arg) {
    auto* self = static_cast<JackMIDIBackend*>(arg);
    jack_nframes_t cycleFrames = 0;
    jack_time_t cycleStart = 0, nextCycle = 0;
    float periodUs = 0;
    jack_get_cycle_times(self->client_, &cycleFrames, &cycleStart, &nextCycle, &periodUs);
    self->scheduler_.collect(steadyMicros(), static_cast<std::int64_t>(jack_get_time()),
                             self->latencyUs_.load(std::memory_order_relaxed));
    std::array<void*, MIDIEventScheduler::kMaxSlots> buffers{};
    for (int i = 0; i < MIDIEventScheduler::kMaxSlots; ++i) {
        if (jack_port_t* port = self->slots_[i].load(std::memory_order_acquire)) {
            buffers[i] = jack_port_get_buffer(port, nframes);
            jack_midi_clear_buffer(buffers[i]);
        }
    }
    self->scheduler_.emit(cycleStart, nextCycle, nframes,
                          [&](std::uint8_t slot, std::uint32_t frame, const std::uint8_t* data,
                              std::size_t size) {
                              if (buffers[slot]) jack_midi_event_write(buffers[slot], frame, data, size);
                          });
    self->cycles_.fetch_add(1, std::memory_order_release);
    return 0;
}

void JackMIDIBackend::shutdown(jack_status_t, const char*, void* arg) {
    auto* self = static_cast<JackMIDIBackend*>(arg);
    self->alive_ = false;
    if (!self->lostReported_.exchange(true) && self->notify_)
        self->notify_(MIDINotification::serverLost);
}

void JackMIDIBackend::portRegistered(jack_port_id_t, int registered, void* arg) {
    auto* self = static_cast<JackMIDIBackend*>(arg);
    if (self->notify_)
        self->notify_(registered ? MIDINotification::objectAdded : MIDINotification::objectRemoved);
}

void JackMIDIBackend::portRenamed(jack_port_id_t, const char*, const char*, void* arg) {
    auto* self = static_cast<JackMIDIBackend*>(arg);
    if (self->notify_) self->notify_(MIDINotification::setupChanged);
}

int JackMIDIBackend::bufferSizeChanged(jack_nframes_t, void* arg) {
    static_cast<JackMIDIBackend*>(arg)->updateLatency();
    return 0;
}

std::unique_ptr<MIDIBackend> makeSystemMIDIBackend() { return std::make_unique<JackMIDIBackend>(); }

}  // namespace quillaro
