#pragma once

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
        std::int64_t targetUs = 0;  // server time at which the message plays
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

    // Audio thread: moves queued messages into the pending list, turning
    // their due time into server time (serverNowUs - steadyNowUs is the clock
    // offset) plus the latency.
    void collect(std::int64_t steadyNowUs, std::int64_t serverNowUs, std::int64_t latencyUs);

    // Audio thread: hands every pending message that falls before the end of
    // this cycle to write(slot, frame, bytes, size) in time order, late ones
    // at frame 0, and keeps the rest for later cycles.
    template <typename Write>
    void emit(std::uint64_t cycleStartUs, std::uint64_t nextCycleUs, std::uint32_t nframes,
              Write&& write) {
        std::size_t done = 0;
        for (; done < pendingCount_; ++done) {
            const Event& e = pending_[done];
            const int frame = frameOffset(e.targetUs, cycleStartUs, nextCycleUs, nframes);
            if (frame < 0) break;
            write(e.slot, static_cast<std::uint32_t>(frame), e.bytes.data(), e.size);
        }
        dropFront(done);
    }

    // Frame within the cycle [cycleStartUs, nextCycleUs) of nframes frames at
    // which a message due at targetUs plays: 0 when already late, -1 when it
    // belongs to a later cycle.
    static int frameOffset(std::int64_t targetUs, std::uint64_t cycleStartUs,
                           std::uint64_t nextCycleUs, std::uint32_t nframes);

    std::size_t pendingCount() const { return pendingCount_; }

private:
    struct Header {
        std::int64_t dueUs;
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
};

}  // namespace quillaro
