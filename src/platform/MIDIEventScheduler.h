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
    //
    // A cycle of the server may be lost after it stalled or reported an xrun
    // (cycle.disrupted): so the note-offs and all-notes-off written in the
    // last kRecentCycles cycles are written again, at frame 0 before anything
    // else, in each of the kRepeatCycles cycles after a disrupted one (a
    // second note-off is harmless), but for a key struck again since, and an
    // all-notes-off of a channel with a note struck since: the new note ends
    // with a note-off of its own. A note-on that the cycle after a
    // long stall (cycle.longStall), or one of the kRepeatCycles after it,
    // finds later than kLateNoteOnLimit is not played, and neither is its
    // note-off: it would come crowded among the notes that follow.
    template <typename Write>
    void emit(const CycleClock& cycle, std::chrono::nanoseconds latency, Write&& write) {
        ++cycleCount_;
        if (cycle.longStall) longStalls_.fetch_add(1, std::memory_order_relaxed);
        const bool afterLongStall = cycle.longStall || dropsLeft_ > 0;
        if (dropsLeft_ > 0) --dropsLeft_;
        if (cycle.longStall) dropsLeft_ = kRepeatCycles;
        if (repeatsLeft_ > 0) {
            --repeatsLeft_;
            for (std::size_t i = 0; i < endingCount_; ++i) {
                const Ending& e = endings_[(endingStart_ + i) % kMaxEndings];
                if (e.bytes[0] != 0 && cycleCount_ - e.cycle <= kRecentCycles)
                    write(e.slot, 0, e.bytes.data(), e.bytes.size());
            }
        }
        if (cycle.disrupted) repeatsLeft_ = kRepeatCycles;
        const double lateLimit = -std::chrono::duration<double>(kLateNoteOnLimit).count() * cycle.sampleRate;
        std::size_t done = 0;
        for (; done < pendingCount_; ++done) {
            const Event& e = pending_[done];
            const std::int64_t frame = cycle.frameOf(e.due, latency);
            if (frame >= static_cast<std::int64_t>(cycle.frames)) break;
            if (passes(e, afterLongStall && double(frame) < lateLimit))
                write(e.slot, static_cast<std::uint32_t>(frame < 0 ? 0 : frame), e.bytes.data(), e.size);
            written_[e.slot].fetch_add(1, std::memory_order_release);
        }
        dropFront(done);
    }

    static constexpr std::chrono::milliseconds kLateNoteOnLimit{10};
    static constexpr std::uint64_t kRecentCycles = 8;
    static constexpr int kRepeatCycles = 2;

    std::size_t pendingCount() const { return pendingCount_; }

    // Any thread: whether every message pushed for `slot` has been written.
    bool isDrained(int slot) const;

    // A note-on that emit() did not play because it was long overdue after a
    // long stall: its slot and bytes.
    struct DroppedNoteOn {
        std::uint8_t slot = 0;
        std::array<std::uint8_t, 3> bytes{};
    };
    static constexpr std::size_t kMaxDroppedLog = 1024;
    // Any thread: how many cycles followed a long stall, and the note-ons not
    // played so far (the first kMaxDroppedLog), in the order dropped: entry
    // `i` below droppedNoteOnCount().
    std::uint64_t longStalls() const { return longStalls_.load(std::memory_order_relaxed); }
    std::size_t droppedNoteOnCount() const { return droppedLogCount_.load(std::memory_order_acquire); }
    DroppedNoteOn droppedNoteOn(std::size_t i) const { return droppedLog_[i]; }

private:
    struct Header {
        MIDIClock::rep dueTicks;
        std::uint8_t slot;
        std::uint16_t size;
    };
    static constexpr std::size_t kMaxPending = 2048;

    // A note-off, or a controller that ends notes (all sound off, all notes
    // off), as written in cycle `cycle`; a status byte of 0 when it is not to
    // be written again.
    struct Ending {
        std::uint64_t cycle = 0;
        std::uint8_t slot = 0;
        std::array<std::uint8_t, 3> bytes{};
    };
    // A note-on not played, whose note-off is not played either.
    struct DroppedNote {
        std::uint8_t slot = 0;
        std::uint8_t channel = 0;
        std::uint8_t note = 0;
    };
    static constexpr std::size_t kMaxEndings = 1024;
    static constexpr std::size_t kMaxDroppedNotes = 256;

    void insertPending(const Event& e);
    void dropFront(std::size_t n);
    // Audio thread: whether `e` is written; keeps the endings and the notes
    // dropped (`late`: a note-on among them is dropped).
    bool passes(const Event& e, bool late);

    std::mutex producerMutex_;
    jack_ringbuffer_t* ring_ = nullptr;
    std::array<Event, kMaxPending> pending_{};
    std::size_t pendingCount_ = 0;
    Event incoming_{};
    // Audio thread only.
    std::uint64_t cycleCount_ = 0;
    int repeatsLeft_ = 0;
    int dropsLeft_ = 0;
    std::array<Ending, kMaxEndings> endings_{};  // a ring, oldest first
    std::size_t endingStart_ = 0;
    std::size_t endingCount_ = 0;
    std::array<DroppedNote, kMaxDroppedNotes> dropped_{};
    std::size_t droppedCount_ = 0;
    // Written by the audio thread only, each entry once, before the count
    // that publishes it.
    std::array<DroppedNoteOn, kMaxDroppedLog> droppedLog_{};
    std::atomic<std::size_t> droppedLogCount_{0};
    std::atomic<std::uint64_t> longStalls_{0};
    std::array<std::atomic<std::uint64_t>, kMaxSlots> pushed_{};
    std::array<std::atomic<std::uint64_t>, kMaxSlots> written_{};
};

}  // namespace quillaro
