/*
 * Turns a fret position into timed note-ons and one release on the owner's queue. strum() only
 * computes the notes and queues a task. On the queue, the task appends a Strum to running_ and
 * strikes the first string. Each strike schedules the next one as a timer, and the last schedules
 * the release, which sends the note-offs and erases the Strum. finish() runs on the same queue,
 * cancels each pending timer and releases the strums at once.
 */
#include "audio/FretboardStrum.h"

#include "audio/MIDIManager.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace quillaro {

namespace {
// Open strings from the 6th (low E) to the 1st.
constexpr std::array<int, 6> kOpenNotes{40, 45, 50, 55, 59, 64};
}  // namespace

FretboardStrum::FretboardStrum(MIDIManager& manager, Scheduler& queue) : manager_(manager), queue_(queue) {}

void FretboardStrum::strum(const std::vector<int>& frets, std::uint8_t channel, int port, std::uint32_t speedMs,
                           int trackIndex) {
    std::vector<std::uint8_t> notes;
    // Strings beyond the sixth entry are ignored, and a negative fret marks a string that is not
    // played. Example: frets {-1, 0, 2} give only 45 and 52.
    for (std::size_t s = 0; s < frets.size() && s < kOpenNotes.size(); ++s) {
        if (frets[s] < 0) continue;
        // A fret beyond any guitar is held to the top of the MIDI range.
        notes.push_back(static_cast<std::uint8_t>(std::min(kOpenNotes[s] + std::min(frets[s], 127), 127)));
    }
    if (notes.empty()) return;
    // The notes move into the task. finished_ and running_ are touched only on the queue, so a
    // strum whose task runs after finish() is dropped there.
    queue_.async([this, notes = std::move(notes), channel, port, speedMs, trackIndex]() mutable {
        if (finished_) return;
        // std::list keeps an element's address while other strums are added or erased, and the
        // timers captured by strikeNext hold that address.
        strikeNext(running_.emplace_back(
            Strum{std::move(notes), 0, channel, port, trackIndex, std::chrono::milliseconds(speedMs), {}}));
    });
}

void FretboardStrum::strikeNext(Strum& strum) {
    manager_.sendTrackNoteOn(strum.trackIndex, strum.channel, strum.notes[strum.struck], kVelocity, strum.port,
                             true, true);
    ++strum.struck;
    const bool last = strum.struck == strum.notes.size();
    // Example: speedMs 30 with three strings strikes at 0, 30 and 60 ms, and the release follows
    // at 60 + 30 + 600 = 690 ms.
    const auto wait = strum.delay + (last ? std::chrono::milliseconds(kHoldMs) : Scheduler::Duration::zero());
    // The handle is kept in the Strum so that finish() can cancel whichever step is pending.
    strum.next = queue_.asyncAfter(wait, [this, &strum, last] {
        if (last)
            release(strum);
        else
            strikeNext(strum);
    });
}

void FretboardStrum::release(Strum& strum) {
    for (std::size_t i = 0; i < strum.struck; ++i)
        manager_.sendTrackNoteOff(strum.trackIndex, strum.channel, strum.notes[i], strum.port, true, true);
    // Erases by address, because two strums may hold identical notes and settings.
    running_.remove_if([&strum](const Strum& s) { return &s == &strum; });
}

void FretboardStrum::finish() {
    // sync makes the caller wait until every running strum has sent its note-offs.
    queue_.sync([this] {
        finished_ = true;
        while (!running_.empty()) {
            // The pending timer is cancelled before release erases the Strum it points to.
            running_.front().next.cancel();
            release(running_.front());
        }
    });
}

}  // namespace quillaro
