/*
 * Computes the playback overlay's viewport width, playhead x, scroll positions and press outcomes
 * as plain functions of their inputs. The overlay uses the snapshot picture's pixel scale; the
 * live timeline uses its own layout. initialScroll and scrollHandBack are the two handovers
 * between the two views. In the folded layout each converts through the playhead's screen x, so
 * the playhead stays in place on screen.
 */
#include "core/PlaybackOverlayGeometry.h"

#include "core/SnapshotLayout.h"
#include "core/TimelineLayout.h"
#include "core/TimelineScrollGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillaro::overlay {

double viewportWidth(double viewWidth, double liveViewportWidth)
{
    // A view width of 10 points or less is replaced by the live viewport's width before the
    // minimum applies.
    return std::max(viewWidth > 10 ? viewWidth : liveViewportWidth, minimumCountedViewportWidth);
}

double playheadX(double headerWidth, double beat, double scrollX)
{
    return headerWidth + beat * snapshot::pixelsPerBeat - scrollX;
}

bool isStickyLegendShown(bool folded, double scrollX) { return folded && scrollX > snapshot::normalHeaderWidth; }

namespace {

// The playhead's screen x in the live timeline, whose columns are all 252
// points wide.
double liveScreenX(const BlockLocation& location, double liveScrollX)
{
    return timeline_layout::playheadContentX(location.blockIndex, location.localBeat) - liveScrollX;
}

} // namespace

double initialScroll(const InitialScrollInput& in)
{
    double x = in.liveScrollX;
    // Folded case: overlay x of the beat minus the playhead's screen x in the live timeline, so
    // both views show it at the same screen x.
    if (in.centerFollow)
        x = in.headerWidth + in.beat * snapshot::pixelsPerBeat - in.viewportWidth / 2;
    else if (in.alreadyRunning)
        x = in.currentScrollX;
    else if (in.folded)
        x = in.headerWidth + in.beat * snapshot::pixelsPerBeat - liveScreenX(in.location, in.liveScrollX);
    // The limit may be negative when the content is narrower than the viewport; taking the max
    // with 0 then pins the scroll at 0.
    return std::clamp(x, 0.0, std::max(in.limit, 0.0));
}

HandBack scrollHandBack(const HandBackInput& in)
{
    // The live timeline's own scroll limit applies, not the overlay's.
    const double liveLimit = maxTimelineScrollOffset(in.measureCount, in.liveViewportWidth);
    double offset = in.centerFollowOffset;
    if (!in.centerFollow) {
        if (in.folded) {
            const double liveX = timeline_layout::playheadContentX(in.location.blockIndex, in.location.localBeat);
            // The inverse of the folded initialScroll: the live content x of the playhead minus
            // its overlay screen x gives the live offset.
            offset = liveX - playheadX(in.headerWidth, in.beat, in.scrollX);
        } else {
            offset = in.scrollX;
        }
        offset = std::clamp(offset, 0.0, liveLimit);
    }
    // The centre-follow offset skips the clamp and is passed on as given; the index is looked up
    // for whichever offset results.
    return {offset, scrollTargetIndex(offset, liveLimit, lastTimelineColumn(in.measureCount))};
}

Press decidePress(double x, double y, double playheadScreenX, double scrollX, double headerWidth)
{
    if (std::abs(x - playheadScreenX) <= playheadGrabDistance)
        return {Press::Kind::dragPlayhead, 0};
    // The seek beat is the content x right of the header, in measures, times four beats; a press
    // left of the header's edge gives beat 0.
    if (y <= rulerPressHeight)
        return {Press::Kind::seek, std::max(0.0, (x + scrollX - headerWidth) / snapshot::measureWidth) * 4};
    return {};
}

double dragBeat(double startBeat, double startX, double x)
{
    // Uses the same scale as a seek: one measure width equals four beats.
    return startBeat + (x - startX) / snapshot::measureWidth * 4;
}

double wheelScroll(double scrollX, double deltaX, bool precise, double limit)
{
    // Precise deltas are already points; other deltas count lines of 16 points each.
    const double moved = scrollX - (precise ? deltaX : lineScrollStep * deltaX);
    return std::clamp(moved, 0.0, std::max(limit, 0.0));
}

} // namespace quillaro::overlay
