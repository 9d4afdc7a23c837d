#pragma once

namespace quillaro {

/// Wall time of beats near one anchor (a straight line at one tempo).
struct BeatTimeMap {
    double anchorTime = 0; // seconds
    double anchorBeat = 0;
    double secondsPerBeat = 0.5;
    double timeAt(double beat) const { return anchorTime + (beat - anchorBeat) * secondsPerBeat; }
};

} // namespace quillaro
