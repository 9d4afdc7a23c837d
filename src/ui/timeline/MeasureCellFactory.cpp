/*
 * Maps each timeline lane kind to a function that builds the widget for one measure column, with
 * an outline-only cell as fallback. A table of four factories, one per LaneKind, is created on
 * first use and starts with the built-in cell views; setMeasureCellFactory overwrites an entry and
 * measureCellFactory reads it. makeMeasureCell looks up the lane kind of the context's track,
 * calls that entry and returns an EmptyMeasureCell when the entry is empty or yields null.
 */
#include "ui/timeline/MeasureCellFactory.h"

#include "ui/Palette.h"
#include "ui/cells/Guitar1MeasureCellView.h"
#include "ui/cells/Guitar2MeasureCellView.h"
#include "ui/cells/PercussionMeasureCellView.h"
#include "ui/cells/SyncChordMeasureCellView.h"
#include "ui/PaintSupport.h"

#include <QPainter>
#include <QPaintEvent>
#include <array>

namespace quillaro {

namespace {

QWidget* makeGuitar1Cell(const MeasureCellContext& c, QWidget* parent)
{
    return new Guitar1MeasureCellView(c.timeline, c.fretboard, c.trackIndex, c.blockIdx, c.col0Width, c.stepColWidth,
                                      c.trackHeight, c.openMuteWidth, parent);
}

QWidget* makeGuitar2Cell(const MeasureCellContext& c, QWidget* parent)
{
    return new Guitar2MeasureCellView(c.timeline, c.trackIndex, c.blockIdx, c.col0Width, c.stepColWidth,
                                      c.trackHeight, parent);
}

QWidget* makeRhythmGuitarCell(const MeasureCellContext& c, QWidget* parent)
{
    return new SyncChordMeasureCellView(c.timeline, c.blockIdx, c.col0Width, c.stepColWidth, c.trackHeight, parent);
}

QWidget* makePercussionCell(const MeasureCellContext& c, QWidget* parent)
{
    return new PercussionMeasureCellView(c.timeline, c.blockIdx, c.col0Width, c.stepColWidth, c.trackHeight, parent);
}

// The cells built so far; the other kinds show empty cells.
MeasureCellFactory builtInFactory(timeline_layout::LaneKind kind)
{
    switch (kind) {
    case timeline_layout::LaneKind::chordPositions:
        return makeGuitar1Cell;
    case timeline_layout::LaneKind::melody:
        return makeGuitar2Cell;
    case timeline_layout::LaneKind::rhythmGuitar:
        return makeRhythmGuitarCell;
    case timeline_layout::LaneKind::percussion:
        return makePercussionCell;
    }
    // Reached only for a value outside the four listed kinds; the empty function makes
    // makeMeasureCell fall back to EmptyMeasureCell.
    return {};
}

std::array<MeasureCellFactory, 4>& factories()
{
    using timeline_layout::LaneKind;
    // A function-local static built on first use, so a registration made before any cell exists
    // already finds the built-in entries; the entries are listed in chordPositions, melody,
    // rhythmGuitar, percussion order because lookups index the table by the enum's underlying
    // value.
    static std::array<MeasureCellFactory, 4> table{
        builtInFactory(LaneKind::chordPositions), builtInFactory(LaneKind::melody),
        builtInFactory(LaneKind::rhythmGuitar), builtInFactory(LaneKind::percussion)};
    return table;
}

} // namespace

void setMeasureCellFactory(timeline_layout::LaneKind kind, MeasureCellFactory factory)
{
    // An empty factory is never stored: the kind's built-in maker takes its place, so the entry
    // stays usable.
    factories()[static_cast<std::size_t>(kind)] = factory ? std::move(factory) : builtInFactory(kind);
}

const MeasureCellFactory& measureCellFactory(timeline_layout::LaneKind kind)
{
    return factories()[static_cast<std::size_t>(kind)];
}

QWidget* makeMeasureCell(const MeasureCellContext& context, QWidget* parent)
{
    // Both the factory and its result are checked, so a factory may decline a column by returning
    // null.
    if (const MeasureCellFactory& factory = measureCellFactory(timeline_layout::laneKind(context.trackIndex)))
        if (QWidget* cell = factory(context, parent))
            return cell;
    return new EmptyMeasureCell(parent);
}

EmptyMeasureCell::EmptyMeasureCell(QWidget* parent) : QWidget(parent)
{
    // Without a system background fill, only the border painted below covers the parent's pixels.
    setAttribute(Qt::WA_NoSystemBackground);
}

void EmptyMeasureCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintStraightBorder(painter, QRectF(rect()), 0, opaqueOver(colors::white(0.06), colors::timelineAreaBackground()));
}

} // namespace quillaro
