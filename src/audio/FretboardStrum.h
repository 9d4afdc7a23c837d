#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quillaro {

class MIDIManager;

// Plays a fret position the way a guitarist strums it: the sounding strings
// from the 6th to the 1st, `speedMs` apart, held 600 ms after the last one and
// then released together. Runs on a thread of its own and returns at once;
// strums overlap freely. `trackIndex` 0…3 picks a track's sound, a negative
// one the audition sampler.
class FretboardStrum {
public:
    static constexpr std::uint8_t kVelocity = 95;
    static constexpr int kHoldMs = 600;

    static void strum(std::vector<int> frets, std::shared_ptr<MIDIManager> midiManager, std::uint8_t channel,
                      int port, std::uint32_t speedMs, int trackIndex);
};

}  // namespace quillaro
