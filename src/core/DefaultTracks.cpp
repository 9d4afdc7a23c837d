/*
 * Builds the starting tracks of a new song. Each index maps to fixed settings: name, numbers,
 * instrument, volume, colour and symbol name. Every call draws a fresh random id.
 */
#include "core/DefaultTracks.h"

#include <algorithm>

namespace quillaro {

Track defaultTrack(int index)
{
    const float volume = Track::kDefaultInternalVolume;
    // Out-of-range indices are clamped, so -1 gives the guitar track and 7 gives percussion.
    switch (std::clamp(index, 0, 3)) {
    case 0:
        return Track(Uuid::random(), "ギター押し位置", 1, 1, false, InternalInstrument::gutGuitar, volume,
                     std::nullopt, "#FF9F0A", "guitars");
    case 1:
        return Track(Uuid::random(), "主旋律/アドリブ", 2, 2, false, InternalInstrument::piano, volume,
                     std::nullopt, "#30D158", "music.note");
    case 2:
        return Track(Uuid::random(), "リズム和音", 1, 1, false, InternalInstrument::gutGuitar, volume,
                     std::nullopt, "#64D2FF", "waveform.path.badge.plus");
    default:
        return Track(Uuid::random(), "パーカッション", 10, 3, false, InternalInstrument::pandeiro, volume,
                     std::nullopt, "#BF5AF2", "circle.grid.3x3.fill");
    }
}

std::vector<Track> defaultTracks()
{
    std::vector<Track> result;
    result.reserve(4);
    // Goes through defaultTrack, so each track gets its own fresh id.
    for (int i = 0; i < 4; ++i)
        result.push_back(defaultTrack(i));
    return result;
}

} // namespace quillaro
