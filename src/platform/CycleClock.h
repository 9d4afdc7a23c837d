#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>

namespace quillaro {

// Messages to the audio thread (MIDI bytes, gains, programs) carry the
// steady-clock time they were due. Every output plays them this much later,
// at the frame that matches, so timing follows the due times instead of the
// moment a producer thread happened to run. The audio graph and the JACK MIDI
// ports use the same value, which keeps internal sound and MIDI in step.
// It covers the 8 ms sequencer tick, one 256-frame period and some jitter.
inline constexpr std::chrono::microseconds kOutputLatency{20000};

// The timing of one audio cycle: its first frame is at `start` on the steady
// clock. Built once per cycle by the JACK process callback, the clock thread
// or an offline pull.
struct CycleClock {
    std::chrono::steady_clock::time_point start{};
    double sampleRate = 48000.0;
    uint32_t frames = 0;
    // The server stalled before this cycle (its frames fell behind the steady
    // clock) or reported an xrun: what was written in the cycles just before
    // may not have reached the other clients.
    bool disrupted = false;
    // The server stood still for long (a stall, not a busy moment) before
    // this cycle: note-ons that fell due meanwhile are long overdue.
    bool longStall = false;

    // Frame of this cycle at which a message due at `due` plays, `latency`
    // later. Negative when it is already late, `frames` or more when it
    // belongs to a later cycle. Saturates instead of overflowing for absurd
    // times.
    int64_t frameOf(std::chrono::steady_clock::time_point due,
                    std::chrono::nanoseconds latency) const
    {
        int64_t diff = 0;
        if (__builtin_sub_overflow(due.time_since_epoch().count(),
                                   start.time_since_epoch().count(), &diff))
            return due < start ? INT64_MIN / 2 : INT64_MAX / 2;
        using Tick = std::chrono::steady_clock::duration;
        const double seconds = std::chrono::duration<double>(Tick(diff)).count()
                               + std::chrono::duration<double>(latency).count();
        const double frame = std::floor(seconds * sampleRate + 0.5);
        constexpr double kLimit = 1e15;
        if (!(frame > -kLimit)) return int64_t(-kLimit);
        if (!(frame < kLimit)) return int64_t(kLimit);
        return int64_t(frame);
    }

    // The steady-clock time of frame `frame` of this cycle.
    std::chrono::steady_clock::time_point timeOf(int64_t frame) const
    {
        return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(double(frame) / sampleRate));
    }
};

} // namespace quillaro
