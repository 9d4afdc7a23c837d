#include "audio/FretboardStrum.h"

#include "audio/MIDIManager.h"

#include <array>
#include <chrono>
#include <thread>

namespace quillaro {

namespace {
// Open strings from the 6th (low E) to the 1st.
constexpr std::array<int, 6> kOpenNotes{40, 45, 50, 55, 59, 64};
}  // namespace

void FretboardStrum::strum(std::vector<int> frets, std::shared_ptr<MIDIManager> midiManager, std::uint8_t channel,
                           int port, std::uint32_t speedMs, int trackIndex) {
    if (!midiManager) return;
    std::thread([frets = std::move(frets), manager = std::move(midiManager), channel, port, speedMs, trackIndex] {
        // The delay in microseconds is held within 32 bits, as a sleep of
        // that unit allows.
        const auto delay = std::chrono::microseconds(
            std::min<std::uint64_t>(std::uint64_t(speedMs) * 1000u, std::numeric_limits<std::uint32_t>::max()));
        std::vector<std::uint8_t> played;
        for (std::size_t s = 0; s < frets.size() && s < kOpenNotes.size(); ++s) {
            const int fret = frets[s];
            if (fret < 0) continue;
            // A fret beyond any guitar is held to the top of the MIDI range.
            const auto note = static_cast<std::uint8_t>(std::min(kOpenNotes[s] + std::min(fret, 127), 127));
            played.push_back(note);
            manager->sendTrackNoteOn(trackIndex, channel, note, kVelocity, port, true, true);
            std::this_thread::sleep_for(delay);
        }
        if (played.empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
        for (std::uint8_t note : played) manager->sendTrackNoteOff(trackIndex, channel, note, port, true, true);
    }).detach();
}

}  // namespace quillaro
