#pragma once

#include "platform/CycleClock.h"
#include "platform/MIDIBackend.h"

#include <jack/ringbuffer.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace quillaro {

// Carries timed MIDI messages from any thread to the audio thread and places
// each one at the frame of the cycle where its due time (plus a constant
// latency) falls. Producers share a short mutex among themselves; the audio
// thread only reads a lock-free ring and a fixed array, so it never blocks
// or allocates.
class MIDIEventScheduler {
public:
    static constexpr int kMaxSlots = 8;

    struct Event {
        MIDIClock::time_point due{};
        std::uint8_t slot = 0;
        std::uint16_t size = 0;
        std::array<std::uint8_t, kMaxMIDIMessageSize> bytes{};
    };

    explicit MIDIEventScheduler(std::size_t ringBytes = 1 << 18);
    ~MIDIEventScheduler();
    MIDIEventScheduler(const MIDIEventScheduler&) = delete;
    MIDIEventScheduler& operator=(const MIDIEventScheduler&) = delete;

    // Any thread. Returns false when the message is empty, too large or the
    // ring is full (the message is dropped).
    bool push(int slot, std::span<const std::uint8_t> bytes, MIDIClock::time_point due);

    // Drops everything queued; only while the audio thread is not running.
    void reset();

    // Messages due further ahead than this play at once, so that an absurd
    // due time cannot hold the pending list.
    static constexpr std::chrono::seconds kMaxScheduleAhead{10};

    // Audio thread: moves queued messages into the pending list, in due order.
    void collect(MIDIClock::time_point now);

    // Audio thread: hands every pending message that plays in this cycle
    // (its due time plus `latency`) to write(slot, frame, bytes, size) in time
    // order, late ones at frame 0, and keeps the rest for later cycles.
    template <typename Write>
    void emit(const CycleClock& cycle, std::chrono::nanoseconds latency, Write&& write) {
        std::size_t done = 0;
        for (; done < pendingCount_; ++done) {
            const Event& e = pending_[done];
            const std::int64_t frame = cycle.frameOf(e.due, latency);
            if (frame >= static_cast<std::int64_t>(cycle.frames)) break;
            write(e.slot, static_cast<std::uint32_t>(frame < 0 ? 0 : frame), e.bytes.data(), e.size);
            written_[e.slot].fetch_add(1, std::memory_order_release);
        }
        dropFront(done);
    }

    std::size_t pendingCount() const { return pendingCount_; }

    // Any thread: whether every message pushed for `slot` has been written.
    bool isDrained(int slot) const;

private:
    struct Header {
        MIDIClock::rep dueTicks;
        std::uint8_t slot;
        std::uint16_t size;
    };
    static constexpr std::size_t kMaxPending = 2048;

    void insertPending(const Event& e);
    void dropFront(std::size_t n);

    std::mutex producerMutex_;
    jack_ringbuffer_t* ring_ = nullptr;
    std::array<Event, kMaxPending> pending_{};
    std::size_t pendingCount_ = 0;
    Event incoming_{};
    std::array<std::atomic<std::uint64_t>, kMaxSlots> pushed_{};
    std::array<std::atomic<std::uint64_t>, kMaxSlots> written_{};
};

}  // namespace quillaro
