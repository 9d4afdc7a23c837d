#pragma once

// Decisions of the playback overlay that do not need a widget: its viewport
// width, where the playhead stands, which scroll it starts from and hands
// back to the live timeline when it goes, and what a press or a wheel turn
// does. Points; the overlay's origin is the top-left corner of the ruler and
// header column, as in the live timeline.

#include <cstdint>

#include "core/SongPositions.h"

namespace quillaro::overlay {

inline constexpr double playheadGrabDistance = 16;
inline constexpr double rulerPressHeight = 28;
inline constexpr double lineScrollStep = 16;

/// The view's width when above 10 points, else the live timeline's viewport
/// width; at least 300.
double viewportWidth(double viewWidth, double liveViewportWidth);

/// Screen x of a beat: header width + 63 × beat − scroll.
double playheadX(double headerWidth, double beat, double scrollX);

/// The pinned legend shows once the header column (228 points) has scrolled
/// out of sight, in the folded layout only.
bool isStickyLegendShown(bool folded, double scrollX);

/// Where the picture starts when it is loaded, before clamping to 0…limit.
struct InitialScrollInput {
    bool centerFollow = false;
    bool alreadyRunning = false;  // keep the running overlay's scroll
    double currentScrollX = 0;
    bool folded = false;
    double headerWidth = 228;
    double beat = 0;
    BlockLocation location;       // of `beat`
    double liveScrollX = 0;
    double viewportWidth = 300;   // as given by viewportWidth()
    double limit = 0;
};
/// Centre follow centres the beat; a running overlay keeps its scroll; a
/// folded picture keeps the playhead where the live timeline shows it; else
/// the live timeline's offset (the same x for every beat).
double initialScroll(const InitialScrollInput& in);

/// The scroll the live timeline gets back when the overlay goes.
struct HandBackInput {
    bool centerFollow = false;
    double centerFollowOffset = 0; // the live timeline's centre-follow offset of `beat`
    bool folded = false;
    double headerWidth = 228;
    double beat = 0;
    BlockLocation location;        // of `beat`
    double scrollX = 0;            // the overlay's
    int measureCount = 0;
    double liveViewportWidth = 800;
};
struct HandBack {
    double offset = 0;
    std::int64_t targetIndex = 0;
};
/// With centre follow the centre-follow offset as it is; a folded picture
/// keeps the playhead's screen x; a normal one hands its scroll on; both
/// clamped to the live scroll range. The index is the column that offset
/// stands for.
HandBack scrollHandBack(const HandBackInput& in);

/// A press near the playhead (within 16 points) grabs it, also on the ruler;
/// else a press on the ruler (y ≤ 28) seeks to the beat under it, never before
/// beat 0; anywhere else nothing.
struct Press {
    enum class Kind { none, dragPlayhead, seek } kind = Kind::none;
    double seekBeat = 0;
};
Press decidePress(double x, double y, double playheadScreenX, double scrollX, double headerWidth);

/// The beat a playhead drag that started at `startBeat` and `startX` shows at `x`.
double dragBeat(double startBeat, double startX, double x);

/// The scroll after a horizontal wheel turn: precise deltas move by their
/// points, line deltas by 16 points a line; clamped to 0…limit.
double wheelScroll(double scrollX, double deltaX, bool precise, double limit);

} // namespace quillaro::overlay
