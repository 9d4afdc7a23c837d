#pragma once

#include <vector>

#include "core/Track.h"

namespace quillaro {

// The four tracks of a new song, each with a fresh id: "ギター押し位置",
// "主旋律/アドリブ", "リズム和音" and "パーカッション".
std::vector<Track> defaultTracks();

// The default track at `index` (0…3) with a fresh id.
Track defaultTrack(int index);

} // namespace quillaro
