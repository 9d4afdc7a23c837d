#pragma once

#include <cstdint>
#include <vector>

namespace quillaro {

// Plays a fret position as a strum, lowest string first. The sound engine
// implements it; FretboardModel hands it copies of its shape.
class ChordStrummer {
public:
    virtual ~ChordStrummer() = default;

    // Returns at once; the strum runs on its own. `trackIndex` is 0…3 for the
    // four tracks, negative for none.
    virtual void strum(std::vector<int> frets, std::uint8_t channel, int port, std::uint32_t speedMs,
                       int trackIndex) = 0;
};

} // namespace quillaro
