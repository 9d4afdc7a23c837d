#pragma once

// How a lane strip makes the widget of one measure column. Each lane kind
// (chord positions, melody, rhythm guitar, percussion) has one factory; a
// kind without one shows an empty cell of the lane's size. A factory is
// replaced at start-up, before the first timeline is built.
//
// The strip owns the widget it gets: it sizes it to one column × the lane
// height, moves it to its column and deletes it when the column leaves the
// visible range, so state the widget keeps lives exactly as long as its column
// stays built. A column's identity is its index: inserting or removing
// measures leaves each built widget at its column. `blockIdx` may be at or
// past the number of measures (a placeholder column of a short song); the
// cell shows its placeholder form there itself.

#include "core/TimelineLayout.h"

#include <QWidget>

#include <cstdint>
#include <functional>

namespace quillaro {

class FretboardModel;
class TimelineModel;

struct MeasureCellContext {
    TimelineModel& timeline;
    FretboardModel* fretboard = nullptr; // the window's fretboard; may be absent
    std::int64_t trackIndex = 0;         // the lane's track in TimelineModel::tracks
    std::int64_t blockIdx = 0;           // the column
    double col0Width = timeline_layout::col0Width;
    double stepColWidth = timeline_layout::fretColWidth;
    double trackHeight = 0;
    double openMuteWidth = timeline_layout::openMuteColWidth;
};

using MeasureCellFactory = std::function<QWidget*(const MeasureCellContext& context, QWidget* parent)>;

// Replaces the factory of a lane kind; an empty function restores the
// built-in one (the chord-position cell for its lanes, else the empty cell).
void setMeasureCellFactory(timeline_layout::LaneKind kind, MeasureCellFactory factory);
const MeasureCellFactory& measureCellFactory(timeline_layout::LaneKind kind);

// The cell of a column: made by the factory of the lane's kind, else an
// empty cell.
QWidget* makeMeasureCell(const MeasureCellContext& context, QWidget* parent);

// The cell of a lane kind that has no factory yet: the column's outline only.
class EmptyMeasureCell : public QWidget {
public:
    explicit EmptyMeasureCell(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillaro
