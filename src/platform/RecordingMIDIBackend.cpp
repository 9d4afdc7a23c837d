/*
 * Keeps a fake MIDI system in memory under one mutex: created clients, sources and ports share a
 * map from ref to name, and sends or receives on live refs append deliveries naming their target.
 * Tests inject creation failures by name and swap the destination list, which triggers the stored
 * notification handler.
 */
#include "platform/RecordingMIDIBackend.h"

#include <algorithm>

namespace quillaro {

// Refs come from a counter starting at 1 and are never reused, so 0 can mean failure; the caller
// holds the mutex.
MIDIRef RecordingMIDIBackend::addObject(const std::string& name) {
    const MIDIRef ref = nextRef_++;
    objects_[ref] = name;
    return ref;
}

int RecordingMIDIBackend::createClient(const std::string& name, NotifyHandler notify,
                                       MIDIRef& client) {
    std::lock_guard lock(mutex_);
    // A failure set for this name wins over everything else: the ref is 0 and the set status is
    // returned.
    if (auto it = failures_.find(name); it != failures_.end()) {
        client = 0;
        return it->second;
    }
    // Only the latest client's handler is kept.
    notify_ = std::move(notify);
    client = addObject(name);
    return 0;
}

int RecordingMIDIBackend::createSource(MIDIRef client, const std::string& name, MIDIRef& source) {
    std::lock_guard lock(mutex_);
    if (auto it = failures_.find(name); it != failures_.end()) {
        source = 0;
        return it->second;
    }
    // A source is made only under a live client; an unknown or disposed client yields ref 0 and
    // status -1.
    source = objects_.count(client) ? addObject(name) : 0;
    return source ? 0 : -1;
}

int RecordingMIDIBackend::createOutputPort(MIDIRef client, const std::string& name,
                                           MIDIRef& port) {
    // Ports are stored like sources, so they share injected failures and the object map.
    return createSource(client, name, port);
}

void RecordingMIDIBackend::dispose(MIDIRef ref) {
    std::lock_guard lock(mutex_);
    objects_.erase(ref);
}

std::vector<MIDIEndpointInfo> RecordingMIDIBackend::destinations() {
    std::lock_guard lock(mutex_);
    return destinations_;
}

void RecordingMIDIBackend::received(MIDIRef source, std::span<const std::uint8_t> bytes,
                                    MIDIClock::time_point due) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(source);
    // Unknown sources, empty and oversized messages are dropped without a record.
    if (it == objects_.end() || bytes.empty() || bytes.size() > kMaxMIDIMessageSize) return;
    deliveries_.push_back({it->second, false, {bytes.begin(), bytes.end()}, due});
}

void RecordingMIDIBackend::send(MIDIRef port, std::span<const MIDIRef> destinations,
                                std::span<const std::uint8_t> bytes, MIDIClock::time_point due) {
    std::lock_guard lock(mutex_);
    if (!objects_.count(port) || bytes.empty() || bytes.size() > kMaxMIDIMessageSize) return;
    // Each destination ref is looked up in the current list; unknown refs are skipped, and each
    // match gets its own delivery.
    for (MIDIRef dest : destinations) {
        auto it = std::find_if(destinations_.begin(), destinations_.end(),
                               [dest](const MIDIEndpointInfo& d) { return d.ref == dest; });
        if (it != destinations_.end())
            deliveries_.push_back({it->name, true, {bytes.begin(), bytes.end()}, due});
    }
}

void RecordingMIDIBackend::failCreation(const std::string& name, int status) {
    std::lock_guard lock(mutex_);
    // Status 0 removes the entry, so creations of that name succeed again.
    if (status == 0)
        failures_.erase(name);
    else
        failures_[name] = status;
}

void RecordingMIDIBackend::setDestinations(std::vector<MIDIEndpointInfo> destinations) {
    NotifyHandler notify;
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        // Zero refs get numbers from the object counter, so they never collide with objects.
        for (auto& d : destinations)
            if (d.ref == 0) d.ref = nextRef_++;
        // A list that did not shrink counts as added: 2 destinations replaced by 2 report
        // objectAdded.
        added = destinations.size() >= destinations_.size();
        destinations_ = std::move(destinations);
        notify = notify_;
    }
    // The handler is called on a copy after the lock is released, so it may call back into the
    // backend.
    if (notify) notify(added ? MIDINotification::objectAdded : MIDINotification::objectRemoved);
}

std::vector<RecordingMIDIBackend::Delivery> RecordingMIDIBackend::deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
}

void RecordingMIDIBackend::clearDeliveries() {
    std::lock_guard lock(mutex_);
    deliveries_.clear();
}

std::vector<std::string> RecordingMIDIBackend::liveObjects() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    // Names come out in ref order, which is creation order.
    for (const auto& [ref, name] : objects_) names.push_back(name);
    return names;
}

}  // namespace quillaro
