#include "ui/timeline/MeasureCellFactory.h"

#include "ui/Palette.h"

#include <QPainter>
#include <QPaintEvent>
#include <array>

namespace quillaro {

namespace {

std::array<MeasureCellFactory, 4>& factories()
{
    static std::array<MeasureCellFactory, 4> table;
    return table;
}

} // namespace

void setMeasureCellFactory(timeline_layout::LaneKind kind, MeasureCellFactory factory)
{
    factories()[static_cast<std::size_t>(kind)] = std::move(factory);
}

const MeasureCellFactory& measureCellFactory(timeline_layout::LaneKind kind)
{
    return factories()[static_cast<std::size_t>(kind)];
}

QWidget* makeMeasureCell(const MeasureCellContext& context, QWidget* parent)
{
    if (const MeasureCellFactory& factory = measureCellFactory(timeline_layout::laneKind(context.trackIndex)))
        if (QWidget* cell = factory(context, parent))
            return cell;
    return new EmptyMeasureCell(parent);
}

EmptyMeasureCell::EmptyMeasureCell(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void EmptyMeasureCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(colors::white(0.06), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace quillaro
