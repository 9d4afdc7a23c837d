/*
 * Keeps one widget alive for each measure column inside the published visible range and none for
 * the rest. The strip is still sized to the full width of every column, so scrolling stays
 * correct. A `refresh` pass recomputes the built range from the range controller and the measure
 * count. It then deletes cells that fell out of the range and creates the missing ones through the
 * strip's `CellMaker`. The ruler and lane strips differ only in their column width, height and the
 * cell kind their maker creates.
 */
#include "ui/timeline/VirtualizedMeasureStrip.h"

#include "core/NotificationBatch.h"
#include "model/PlaybackControllers.h"
#include "model/TimelineModel.h"
#include "ui/PaintSupport.h"
#include "ui/timeline/MeasureCellFactory.h"
#include "ui/timeline/MeasureHeaderCell.h"

#include <cmath>

namespace quillaro {

VirtualizedMeasureStrip::VirtualizedMeasureStrip(TimelineModel& timeline,
                                                 TimelineVisibleRangeController& visibleRange,
                                                 double columnWidth, double height, CellMaker makeCell,
                                                 QWidget* parent)
    : QWidget(parent), timeline_(timeline), visibleRange_(visibleRange), columnWidth_(columnWidth),
      height_(height), makeCell_(std::move(makeCell))
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Every change of the visible range rebuilds, so scrolling creates and removes cells; the
    // coalesced block watch below sees several block changes in one batch as one check.
    subscriptions_ += visibleRange_.changed.subscribe([this] { refresh(); });
    // Only a change of the number of measures moves columns; the cells follow
    // the measures' content themselves.
    subscriptions_ += timeline_.blocks.subscribe(NotificationBatch::coalesced([this] {
        // Compares against the count stored by the last `refresh`, so content edits that keep the
        // measure count leave the built cells untouched.
        if (timeline_.blocks.get().size() != measureCount_)
            refresh();
    }));
    refresh();
}

QWidget* VirtualizedMeasureStrip::cellAt(std::int64_t column) const
{
    const auto it = cells_.find(column);
    return it == cells_.end() ? nullptr : it->second;
}

// Called from the constructor and both watches; repeated calls keep existing cells of columns
// still in range and never build a column twice.
void VirtualizedMeasureStrip::refresh()
{
    measureCount_ = timeline_.blocks.get().size();
    built_ = timeline_layout::builtColumns(visibleRange_.visibleStart, visibleRange_.visibleEnd,
                                           static_cast<std::int64_t>(measureCount_), columnWidth_);
    // The fixed size covers all columns even when only a few are built, so the enclosing scroll
    // area's extent does not depend on the range.
    setFixedSize(layoutPoints(built_.totalWidth), layoutPoints(height_));

    for (auto it = cells_.begin(); it != cells_.end();) {
        if (it->first < built_.first || it->first > built_.last) {
            // The cell may be the one whose action changed the song.
            it->second->hide();
            // Deferred deletion lets a cell that is still inside its own click handler return
            // before it is destroyed; hiding first removes it from view at once.
            it->second->deleteLater();
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::int64_t column = built_.first; column <= built_.last; ++column) {
        if (cells_.contains(column))
            continue;
        QWidget* cell = makeCell_(column, this);
        // A maker that returns nullptr leaves the column empty; the next refresh tries that column
        // again.
        if (!cell)
            continue;
        cell->setParent(this);
        // Both edges come from `column * columnWidth_` rather than adding widths, so a cell's
        // right edge always equals the next cell's left edge and rounding never accumulates across
        // columns.
        const int left = layoutPoints(static_cast<double>(column) * columnWidth_);
        const int right = layoutPoints(static_cast<double>(column + 1) * columnWidth_);
        cell->setGeometry(left, 0, right - left, layoutPoints(height_));
        cell->show();
        cells_.emplace(column, cell);
    }
}

VirtualizedMeasureRulerStrip::VirtualizedMeasureRulerStrip(TimelineModel& timeline, FretboardModel* fretboard,
                                                           double measureWidth,
                                                           TimelineVisibleRangeController& visibleRange,
                                                           QWidget* parent)
    : VirtualizedMeasureStrip(timeline, visibleRange, measureWidth, timeline_layout::rulerHeight,
                              [&timeline, fretboard, measureWidth](std::int64_t column, QWidget* p) -> QWidget* {
                                  // `timeline` is captured by reference, so the model must outlive
                                  // every cell this strip can still create.
                                  return new MeasureHeaderCell(timeline, fretboard, column, measureWidth, p);
                              },
                              parent)
{
}

// A lane's column is one first column plus four step columns, e.g. `col0Width` 30 and
// `stepColWidth` 20 give columns 110 wide.
VirtualizedTrackMeasureStrip::VirtualizedTrackMeasureStrip(TimelineModel& timeline, FretboardModel* fretboard,
                                                           std::int64_t trackIndex, double col0Width,
                                                           double stepColWidth, double trackHeight,
                                                           TimelineVisibleRangeController& visibleRange,
                                                           QWidget* parent)
    : VirtualizedMeasureStrip(
          timeline, visibleRange, col0Width + 4 * stepColWidth, trackHeight,
          [&timeline, fretboard, trackIndex, col0Width, stepColWidth, trackHeight](std::int64_t column,
                                                                                    QWidget* p) {
              MeasureCellContext context{timeline, fretboard, trackIndex, column, col0Width, stepColWidth,
                                         trackHeight, timeline_layout::openMuteColWidth};
              return makeMeasureCell(context, p);
          },
          parent)
{
}

} // namespace quillaro
