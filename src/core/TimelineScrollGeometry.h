#pragma once

// Horizontal scroll arithmetic of the timeline: the scroll limit, the offset
// that centres a beat, and the measure a scroll offset stands for. Widths are
// points; the content has max(measureCount, 4) columns (SongPositions.h).

#include <cstdint>

#include "core/SongPositions.h"

namespace quillaro {

/// Narrowest viewport the centring and the visible range count with.
inline constexpr double minimumCountedViewportWidth = 300;

/// max(0, content width − viewport width).
double maxTimelineScrollOffset(int measureCount, double viewportWidth);

/// Index of the last measure column: max(measureCount, 4) − 1.
std::int64_t lastTimelineColumn(int measureCount);

/// The column a scroll offset stands for: round(offset / maximum × last
/// column) (halves away from zero), clamped to the columns; 0 when the
/// maximum is 0.
std::int64_t scrollTargetIndex(double offset, double maxScroll, std::int64_t lastColumn);

/// Offset that puts a beat in the middle of the viewport on the measure
/// columns, clamped to the scroll range; 0 when the content fits.
double centerFollowOffset(const SongPositions& positions, double beat, double viewportWidth);

/// The same on the overlay's straight beat line, clamped to 0...maxScroll
/// (0 unless maxScroll > 0).
double gpuCenterFollowOffset(double beat, double maxScroll, double viewportWidth);

/// Offset that shows measure i (clamped to the columns): 0 for the first, the
/// maximum for the last, else min(maximum, i × column width).
double scrollOffsetForMeasure(std::int64_t index, int measureCount, double viewportWidth);

} // namespace quillaro
