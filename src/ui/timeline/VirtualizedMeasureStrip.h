#pragma once

// Strips of measure columns that build widgets only for the columns of the
// published visible range (TimelineVisibleRangeController); the other columns
// are empty space, so a strip always spans every column. The ruler strip
// holds measure headers, a lane strip the measure cells of its track.

#include "core/Published.h"
#include "core/TimelineLayout.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>

namespace quillaro {

class FretboardModel;
class TimelineModel;
class TimelineVisibleRangeController;

class VirtualizedMeasureStrip : public QWidget {
public:
    // Makes the widget of one column; the strip sizes, places and owns it.
    using CellMaker = std::function<QWidget*(std::int64_t column, QWidget* parent)>;

    VirtualizedMeasureStrip(TimelineModel& timeline, TimelineVisibleRangeController& visibleRange,
                            double columnWidth, double height, CellMaker makeCell, QWidget* parent = nullptr);

    // The columns built now, and the widget of one (nullptr when not built).
    const timeline_layout::BuiltColumns& builtColumns() const { return built_; }
    QWidget* cellAt(std::int64_t column) const;
    std::size_t builtCellCount() const { return cells_.size(); }

    // Builds the columns of the current range and measure count again.
    void refresh();

private:
    TimelineModel& timeline_;
    TimelineVisibleRangeController& visibleRange_;
    double columnWidth_;
    double height_;
    CellMaker makeCell_;
    std::size_t measureCount_ = 0;
    timeline_layout::BuiltColumns built_;
    std::map<std::int64_t, QWidget*> cells_;
    SubscriptionBag subscriptions_;
};

// The ruler's strip: one MeasureHeaderCell per built column.
class VirtualizedMeasureRulerStrip : public VirtualizedMeasureStrip {
public:
    VirtualizedMeasureRulerStrip(TimelineModel& timeline, FretboardModel* fretboard, double measureWidth,
                                 TimelineVisibleRangeController& visibleRange, QWidget* parent = nullptr);
};

// A lane's strip: one cell per built column, of the kind the track index chooses.
class VirtualizedTrackMeasureStrip : public VirtualizedMeasureStrip {
public:
    VirtualizedTrackMeasureStrip(TimelineModel& timeline, FretboardModel* fretboard, std::int64_t trackIndex,
                                 double col0Width, double stepColWidth, double trackHeight,
                                 TimelineVisibleRangeController& visibleRange, QWidget* parent = nullptr);
};

} // namespace quillaro
