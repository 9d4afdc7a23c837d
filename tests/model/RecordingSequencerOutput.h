/*
 * Stands in for the sequencer's output and records each note-on and note-off with its due time and
 * the clock reading at the moment it was sent. A mutex guards the list because the sequencer may
 * send from its own thread, and readers get a copy taken under that lock. ons filters that copy
 * and sounding balances ons against offs.
 */
#pragma once

// A sequencer output that records every note with its due time and the clock
// time it was sent at.

#include <mutex>
#include <vector>

#include "core/SequencerCore.h"
#include "platform/Clock.h"

namespace quillaro {

struct RecordedNote {
    bool on;
    std::int64_t trackIndex;
    std::uint8_t channel;
    std::uint8_t note;
    double due;
    double sentAt;
};

class RecordingSequencerOutput : public SequencerOutput {
public:
    // Holds the clock by reference, so the clock must outlive this object.
    explicit RecordingSequencerOutput(const Clock& clock) : clock_(clock) {}

    void sendTrackNoteOn(std::int64_t trackIndex, std::uint8_t channel, std::uint8_t note,
                         std::uint8_t, std::int64_t, bool, bool, double due) override
    {
        std::lock_guard lock(mutex_);
        messages_.push_back({true, trackIndex, channel, note, due, clock_.seconds()});
    }
    void sendTrackNoteOff(std::int64_t trackIndex, std::uint8_t channel, std::uint8_t note,
                          std::int64_t, bool, bool, double due) override
    {
        std::lock_guard lock(mutex_);
        messages_.push_back({false, trackIndex, channel, note, due, clock_.seconds()});
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

    // Copies under the lock, so callers iterate without holding it while the sequencer keeps
    // sending.
    std::vector<RecordedNote> messages() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<RecordedNote> ons() const
    {
        std::vector<RecordedNote> out;
        for (const RecordedNote& m : messages())
            if (m.on)
                out.push_back(m);
        return out;
    }
    // Counts ons minus offs without pairing them by note: three ons and two offs give 1.
    int sounding() const
    {
        int n = 0;
        for (const RecordedNote& m : messages())
            n += m.on ? 1 : -1;
        return n;
    }

private:
    const Clock& clock_;
    mutable std::mutex mutex_;
    std::vector<RecordedNote> messages_;
};

} // namespace quillaro
