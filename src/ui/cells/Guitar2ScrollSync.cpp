/*
 * Computes vertical top offsets for the melody piano rolls and keeps a map from measure index to
 * the widget that scrolls that measure. The melodyscroll functions do the clamping, centring and
 * edge-step arithmetic. The registry looks up a measure's widget, casts it to VerticalScrollTarget
 * and applies those functions to it. scrollBy is the only path here that moves a view, and it
 * copies the applied offset into the timeline's live offsets.
 */
#include "ui/cells/Guitar2ScrollSync.h"

#include "model/TimelineModel.h"

#include <algorithm>
#include <cmath>

namespace quillaro {

namespace melodyscroll {

double maxTopY(double contentHeight, double viewportHeight) { return std::max(contentHeight - viewportHeight, 0.0); }

double centredTopY(int topPitch, int pitch, double viewportHeight, double contentHeight, double rowH)
{
    // Pitches above topPitch count as row 0; topPitch 108 and pitch 60 give row 48.
    const int row = std::max(0, topPitch - pitch);
    // The row's centre minus half the viewport: row 48, rowH 13 and a viewport 200 high give 48.5
    // × 13 − 100 = 530.5, which is then clamped.
    const double t = (row + 0.5) * rowH - viewportHeight * 0.5;
    return std::clamp(t, 0.0, maxTopY(contentHeight, viewportHeight));
}

std::uint8_t centrePitch(double y, double viewportHeight, int topPitch, double rowH, int lowest, int highest)
{
    // This inverts centredTopY. The content y at mid-viewport over rowH gives a fractional row,
    // and −0.5 puts row centres on integers: y 530.5 and viewport 200 give 630.5 / 13 − 0.5 = 48,
    // so pitch 60.
    const long row = std::lround((y + viewportHeight * 0.5) / rowH - 0.5);
    // Clamping as long before narrowing keeps negative or large rows from wrapping in uint8_t.
    return static_cast<std::uint8_t>(std::clamp<long>(topPitch - row, lowest, highest));
}

double edgeScrollStep(double distanceFromTop, double height)
{
    if (height <= 20)
        return 0;
    const double d = distanceFromTop;
    // The step grows linearly towards the edge, 4.5 per full zone, limited to 1.8 … 9.5. d = 13
    // gives −2.25, and a pointer 26 above the top gives −9.
    if (d < edgeZone)
        return -std::clamp((edgeZone - d) / edgeZone * 4.5, 1.8, 9.5);
    // This mirrors the top case for the bottom zone, with positive steps.
    if (d > height - edgeZone)
        return std::clamp((d - (height - edgeZone)) / edgeZone * 4.5, 1.8, 9.5);
    return 0;
}

} // namespace melodyscroll

Guitar2ScrollRegistry& Guitar2ScrollRegistry::shared()
{
    static Guitar2ScrollRegistry registry;
    return registry;
}

void Guitar2ScrollRegistry::registerScrollView(int measureIndex, QWidget* view)
{
    // A later registration for the same measure replaces the earlier one.
    scrollViews_[measureIndex] = view;
}

VerticalScrollTarget* Guitar2ScrollRegistry::scrollView(int measureIndex) const
{
    const auto it = scrollViews_.find(measureIndex);
    // A destroyed widget leaves a null QPointer entry, which counts as none.
    if (it == scrollViews_.end() || !it->second)
        return nullptr;
    // A widget that is not a VerticalScrollTarget yields null.
    return dynamic_cast<VerticalScrollTarget*>(it->second.data());
}

double Guitar2ScrollRegistry::currentTopY(int measureIndex) const
{
    const VerticalScrollTarget* view = scrollView(measureIndex);
    return view ? view->scrollTopY() : 0;
}

double Guitar2ScrollRegistry::edgeScrollDeltaY(int measureIndex) const
{
    const VerticalScrollTarget* view = scrollView(measureIndex);
    if (!view)
        return 0;
    const std::optional<QPointF> pointer = view->trackedPointer();
    if (!pointer)
        return 0;
    return melodyscroll::edgeScrollStep(pointer->y(), view->scrollViewportHeight());
}

double Guitar2ScrollRegistry::scrollBy(int measureIndex, double deltaY, TimelineModel* timeline)
{
    VerticalScrollTarget* view = scrollView(measureIndex);
    if (!view)
        return 0;
    const double current = view->scrollTopY();
    // A negligible delta returns the current offset without writing anything.
    if (std::abs(deltaY) <= 0.001)
        return current;
    const double maxTop = melodyscroll::maxTopY(view->scrollContentHeight(), view->scrollViewportHeight());
    // Content that fits the viewport cannot scroll.
    if (maxTop == 0)
        return current;
    const double next = std::clamp(current + deltaY, 0.0, maxTop);
    // At a limit the clamp leaves the offset unchanged, so neither the view nor the timeline is
    // written.
    if (std::abs(next - current) < 0.001)
        return current;
    view->setScrollTopY(next);
    if (timeline)
        timeline->guitar2LiveScrollY[measureIndex] = next;
    return next;
}

} // namespace quillaro
