#pragma once

#include "platform/Scheduler.h"

#include <cstdint>
#include <list>
#include <vector>

namespace quillaro {

class MIDIManager;

// Plays a fret position the way a guitarist strums it: the sounding strings
// from the 6th to the 1st, `speedMs` apart, held 600 ms after the last one and
// then released together. The strings and the release are timers on the
// owner's queue; strum() returns at once and strums overlap freely.
// `trackIndex` 0…3 picks a track's sound, a negative one the audition sampler.
//
// finish() ends the strums still running, before the owner stops its outputs:
// strings not struck yet stay silent and the struck ones are released at
// once; strums asked for after it are dropped.
class FretboardStrum {
public:
    static constexpr std::uint8_t kVelocity = 95;
    static constexpr int kHoldMs = 600;

    FretboardStrum(MIDIManager& manager, Scheduler& queue);
    FretboardStrum(const FretboardStrum&) = delete;
    FretboardStrum& operator=(const FretboardStrum&) = delete;

    // Any thread.
    void strum(const std::vector<int>& frets, std::uint8_t channel, int port, std::uint32_t speedMs,
               int trackIndex);
    // Any thread; returns once the struck strings are released.
    void finish();

private:
    struct Strum {
        std::vector<std::uint8_t> notes;
        std::size_t struck = 0;
        std::uint8_t channel = 1;
        int port = 0;
        int trackIndex = 0;
        Scheduler::Duration delay{};
        TimerHandle next;
    };

    // On the queue.
    void strikeNext(Strum& strum);
    void release(Strum& strum);

    MIDIManager& manager_;
    Scheduler& queue_;
    std::list<Strum> running_;  // on the queue
    bool finished_ = false;     // on the queue
};

}  // namespace quillaro
