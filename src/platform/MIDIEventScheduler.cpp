/*
 * Carries MIDI messages from any thread to the audio thread through a JACK ring buffer locked in
 * memory. push writes a fixed header (due ticks, slot, size) and then the bytes, under one
 * producer lock, and counts the pushes of each slot. On the audio thread, collect moves whole
 * messages into a pending array kept in due order. passes decides which note messages are written:
 * late note-ons are dropped with their note-offs, and recent note endings are remembered.
 * isDrained compares each slot's written and pushed counts.
 */
#include "platform/MIDIEventScheduler.h"

#include "platform/JackRing.h"

#include <algorithm>
#include <cstring>

namespace quillaro {


MIDIEventScheduler::MIDIEventScheduler(std::size_t ringBytes)
    : ring_(jack_ringbuffer_create(ringBytes)) {
    // Locking the buffer's pages in memory keeps the audio thread from page faults when it reads
    // them.
    jack_ringbuffer_mlock(ring_);
}

MIDIEventScheduler::~MIDIEventScheduler() { jack_ringbuffer_free(ring_); }

bool MIDIEventScheduler::push(int slot, std::span<const std::uint8_t> bytes,
                              MIDIClock::time_point due) {
    // Empty or oversized messages and out-of-range slots are refused.
    if (bytes.empty() || bytes.size() > kMaxMIDIMessageSize || slot < 0 || slot >= kMaxSlots)
        return false;
    Header h{due.time_since_epoch().count(), static_cast<std::uint8_t>(slot), static_cast<std::uint16_t>(bytes.size())};
    std::lock_guard lock(producerMutex_);
    // Space for header and body is checked together under the lock, so a message is never half
    // written or interleaved with another thread's.
    if (jack_ringbuffer_write_space(ring_) < sizeof h + bytes.size()) return false;
    jackring::write(ring_, &h, sizeof h);
    jackring::write(ring_, bytes.data(), bytes.size());
    pushed_[slot].fetch_add(1, std::memory_order_relaxed);
    return true;
}

void MIDIEventScheduler::reset() {
    std::lock_guard lock(producerMutex_);
    jack_ringbuffer_reset(ring_);
    pendingCount_ = 0;
    // Written counts are set to the pushed counts, so every slot reads as drained after the ring
    // is emptied.
    for (int i = 0; i < kMaxSlots; ++i) written_[i] = pushed_[i].load();
    repeatsLeft_ = 0;
    dropsLeft_ = 0;
    endingCount_ = 0;
    droppedCount_ = 0;
}

bool MIDIEventScheduler::isDrained(int slot) const {
    // A slot out of range counts as drained.
    if (slot < 0 || slot >= kMaxSlots) return true;
    return written_[slot].load(std::memory_order_acquire) >= pushed_[slot].load(std::memory_order_relaxed);
}

void MIDIEventScheduler::collect(MIDIClock::time_point now) {
    Header h;
    // Stops when pending is full and leaves the rest in the ring for later cycles. The header is
    // only peeked until the whole body is there.
    while (pendingCount_ < kMaxPending && jack_ringbuffer_read_space(ring_) >= sizeof h) {
        jackring::peek(ring_, &h, sizeof h);
        if (jack_ringbuffer_read_space(ring_) < sizeof h + h.size) break;
        jack_ringbuffer_read_advance(ring_, sizeof h);
        incoming_.due = MIDIClock::time_point(MIDIClock::duration(h.dueTicks));
        // A due time beyond kMaxScheduleAhead is treated as due now.
        if (incoming_.due > now + kMaxScheduleAhead) incoming_.due = now;
        incoming_.slot = h.slot;
        incoming_.size = h.size;
        jackring::read(ring_, incoming_.bytes.data(), h.size);
        insertPending(incoming_);
    }
}

// Insertion from the back. Example: with pending dues [1,3,3], a new 3 goes to index 3, and a new
// 2 shifts both 3s and lands at index 1. The caller keeps pendingCount_ below kMaxPending.
void MIDIEventScheduler::insertPending(const Event& e) {
    // Stable: after every pending message with the same or an earlier time,
    // so messages due together keep the order in which they were sent.
    std::size_t pos = pendingCount_;
    while (pos > 0 && pending_[pos - 1].due > e.due) {
        pending_[pos] = pending_[pos - 1];
        --pos;
    }
    pending_[pos] = e;
    ++pendingCount_;
}

void MIDIEventScheduler::dropFront(std::size_t n) {
    if (n == 0) return;
    std::move(pending_.begin() + static_cast<std::ptrdiff_t>(n),
              pending_.begin() + static_cast<std::ptrdiff_t>(pendingCount_), pending_.begin());
    pendingCount_ -= n;
}

// Returns false for a message that is not to be written. Only 3-byte messages are examined; a
// note-on with velocity 0 counts as a note-off, and controllers 120 and 123 (All Sound Off, All
// Notes Off) end the channel's notes.
bool MIDIEventScheduler::passes(const Event& e, bool late) {
    if (e.size != 3) return true;
    const std::uint8_t kind = e.bytes[0] & 0xF0;
    const std::uint8_t channel = e.bytes[0] & 0x0F;
    const bool noteOn = kind == 0x90 && e.bytes[2] > 0;
    const bool noteOff = kind == 0x80 || (kind == 0x90 && e.bytes[2] == 0);
    const bool endsNotes = kind == 0xB0 && (e.bytes[1] == 120 || e.bytes[1] == 123);
    if (!noteOn && !noteOff && !endsNotes) return true;
    // The first dropped note that `e` concerns (its key, or its channel for
    // a controller), or droppedCount_.
    const auto droppedFor = [&] {
        std::size_t i = 0;
        while (i < droppedCount_ && !(dropped_[i].slot == e.slot && dropped_[i].channel == channel &&
                                      (endsNotes || dropped_[i].note == e.bytes[1])))
            ++i;
        return i;
    };
    // Swaps in the last entry, so the dropped list keeps no order.
    const auto forget = [&](std::size_t i) { dropped_[i] = dropped_[--droppedCount_]; };
    if (noteOn) {
        // The key's note-off that follows belongs to this note.
        if (const std::size_t i = droppedFor(); i < droppedCount_) forget(i);
        if (!late) {
            // The key gets a note-off of its own later: the key's earlier
            // note-off, or an earlier all-notes-off of its channel, written
            // again, would cut this note short.
            for (std::size_t i = 0; i < endingCount_; ++i) {
                Ending& ending = endings_[(endingStart_ + i) % kMaxEndings];
                if (ending.slot == e.slot && ending.bytes[0] != 0 && (ending.bytes[0] & 0x0F) == channel &&
                    ((ending.bytes[0] & 0xF0) == 0xB0 || ending.bytes[1] == e.bytes[1]))
                    ending.bytes[0] = 0;
            }
            return true;
        }
        // When the list is full the note is not tracked, so its note-off passes.
        if (droppedCount_ < kMaxDroppedNotes) dropped_[droppedCount_++] = {e.slot, channel, e.bytes[1]};
        if (const std::size_t n = droppedLogCount_.load(std::memory_order_relaxed); n < kMaxDroppedLog) {
            droppedLog_[n] = {e.slot, {e.bytes[0], e.bytes[1], e.bytes[2]}};
            // Published with release after the entry is filled, so a reader that acquires the
            // count sees the entry.
            droppedLogCount_.store(n + 1, std::memory_order_release);
        }
        return false;
    }
    if (noteOff) {
        if (const std::size_t i = droppedFor(); i < droppedCount_) {
            forget(i);
            return false;
        }
    } else {
        // Searched again after each forget, because the swap moves a later entry into the freed
        // place.
        for (std::size_t i = droppedFor(); i < droppedCount_; i = droppedFor()) forget(i);
    }
    // Endings older than kRecentCycles cycles are pruned; when the ring is still full, the oldest
    // is evicted.
    while (endingCount_ > 0 && cycleCount_ - endings_[endingStart_].cycle > kRecentCycles) {
        endingStart_ = (endingStart_ + 1) % kMaxEndings;
        --endingCount_;
    }
    if (endingCount_ == kMaxEndings) {
        endingStart_ = (endingStart_ + 1) % kMaxEndings;
        --endingCount_;
    }
    endings_[(endingStart_ + endingCount_++) % kMaxEndings] = {cycleCount_, e.slot, {e.bytes[0], e.bytes[1], e.bytes[2]}};
    return true;
}

}  // namespace quillaro
