/*
 * Places a column of role labels at the left and a StepGridView to their right, each row
 * spec_.rowHeight tall, with a transparent outline widget stacked over both. The height is fixed
 * once from the grid's row count; the width follows the parent, and every resize, label change or
 * step-count change runs layOut, which places the labels, sizes the grid and applies the
 * active-step highlight again. Subscriptions to the preview player's playing flag and step index
 * and to the timeline's length divisor keep the highlight and the grid's divisor current until the
 * destructor drops them.
 */
#include "ui/editors/EditorStepGrid.h"

#include "model/PatternPreviewPlayer.h"
#include "model/TimelineModel.h"
#include "ui/Palette.h"
#include "ui/cells/NoteSelectionState.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillaro {

namespace {

// The row's outline over the labels and the grid; with rounded corners, the
// panel's colour outside them.
class GridRowOutline : public QWidget {
public:
    // Mouse events pass through to the grid and labels beneath, and with no system background only
    // what paintEvent draws covers them.
    GridRowOutline(double radius, QColor color, QWidget* parent) : QWidget(parent), radius_(radius), color_(color)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel stroke on pixel centres so it is neither blurred
        // nor clipped; a 100×35 row gives a box from (0.5, 0.5) of 99×34.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // With rounded corners, the ring between the full rectangle and the rounded one is filled
        // with the panel colour, hiding the square corners of the labels and grid under it.
        if (radius_ > 0) {
            QPainterPath outside;
            outside.addRect(QRectF(rect()));
            QPainterPath inside;
            inside.addRoundedRect(QRectF(rect()), radius_, radius_);
            painter.fillPath(outside.subtracted(inside), colors::panelBackground());
        }
        painter.setPen(QPen(color_, 1));
        painter.setBrush(Qt::NoBrush);
        if (radius_ > 0)
            painter.drawRoundedRect(box, radius_, radius_);
        else
            painter.drawRect(box);
    }

private:
    double radius_;
    QColor color_;
};

} // namespace

// The grid is built before setFixedHeight because the height is read from its row count: a
// rowHeight of 35 and 3 rows give 105.
EditorStepGrid::EditorStepGrid(TimelineModel& timeline, PatternPreviewPlayer& preview,
                               std::unique_ptr<StepNoteItems> items,
                               std::shared_ptr<MeasureNoteSelectionState> selection, Spec spec, QWidget* parent)
    : QWidget(parent), timeline_(timeline), preview_(preview), spec_(spec)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid_ = new StepGridView(std::move(items), std::move(selection), this);
    grid_->setNoteInset(2);
    grid_->setColors({colors::panelBackground(), spec_.fillAlpha, spec_.groupColumnAlpha, 0.62});
    grid_->setGridMenuBuilder([this](GridCell cell) { return gridMenu(cell); });
    // cellEdited_ is read when a toggle happens, so a hook set later through setCellEditedHook
    // still takes effect, and with none set the toggle reports nothing.
    grid_->setCellToggledHook([this](int row) {
        if (cellEdited_)
            cellEdited_(row);
    });
    // Made after the grid so it stacks above it; layOut raises it again because labels added later
    // would otherwise cover it.
    outline_ = new GridRowOutline(spec_.outlineRadius, spec_.outline, this);
    setFixedHeight(int(std::lround(spec_.rowHeight * grid_->items().rowCount())));

    subscriptions_.add(observeAll([this] { showActiveStep(); }, preview_.isPlaying, preview_.activeStepIndex));
    subscriptions_.add(timeline_.editorMeasureLengthDivisor.subscribe(
        [this](std::int64_t divisor) { grid_->setLengthDivisor(divisor); }));
    // Sets the grid's divisor from the timeline's current value as well, so the grid starts with
    // it.
    grid_->setLengthDivisor(timeline_.editorMeasureLengthDivisor.get());
    layOut();
}

EditorStepGrid::~EditorStepGrid()
{
    // Drops the subscriptions at the start of teardown, so no published change can call into the
    // grid while the widget is being destroyed.
    subscriptions_.clear();
}

void EditorStepGrid::setLabels(std::vector<QWidget*> labels)
{
    // The row owns its labels: the old ones are deleted before the new ones are adopted as
    // children.
    for (QWidget* label : labels_)
        delete label;
    labels_ = std::move(labels);
    for (QWidget* label : labels_)
        label->setParent(this);
    layOut();
}

void EditorStepGrid::setStepCount(std::int64_t storedSubdivisions, int beatGroup)
{
    storedSteps_ = storedSubdivisions;
    beatGroup_ = beatGroup;
    layOut();
}

void EditorStepGrid::setCellEditedHook(std::function<void(int row)> hook)
{
    cellEdited_ = std::move(hook);
}

QSize EditorStepGrid::sizeHint() const
{
    // The label column, rounded up, plus 200 preferred or 40 minimum for the grid; the height is
    // the fixed one.
    return {int(std::ceil(spec_.labelWidth)) + 200, height()};
}

QSize EditorStepGrid::minimumSizeHint() const
{
    return {int(std::ceil(spec_.labelWidth)) + 40, height()};
}

void EditorStepGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void EditorStepGrid::layOut()
{
    const double rowHeight = spec_.rowHeight;
    // Label i sits at round(rowHeight × i): with 35, rows start at 0, 35 and 70.
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        labels_[i]->setGeometry(0, int(std::lround(rowHeight * double(i))), int(std::lround(spec_.labelWidth)),
                                int(std::lround(rowHeight)));
        labels_[i]->show();
    }
    StepGridLayout layout;
    // Clamped at zero so a row narrower than its label column never gives the grid a negative
    // width.
    layout.width = std::max(0.0, width() - spec_.labelWidth);
    layout.height = rowHeight * grid_->items().rowCount();
    layout.steps = shownSteps(storedSteps_);
    layout.beatGroup = beatGroup_;
    grid_->move(int(std::lround(spec_.labelWidth)), 0);
    const StepGridLayout& now = grid_->gridLayout();
    // An unchanged layout is not handed to the grid again, which matters as layOut runs on every
    // resize and label change.
    if (now.width != layout.width || now.height != layout.height || now.steps != layout.steps
        || now.beatGroup != layout.beatGroup)
        grid_->setGridLayout(layout);
    outline_->setGeometry(rect());
    outline_->raise();
    // The step count may have changed, so the highlight is computed again against the new layout.
    showActiveStep();
}

void EditorStepGrid::showActiveStep()
{
    // The highlight comes from the preview's playing flag and step index, measured against the
    // step count the grid now shows.
    grid_->setActiveStep(activeStepHighlight(preview_.isPlaying.get(), preview_.activeStepIndex.get(),
                                             grid_->gridLayout().steps, spec_.activeFill, spec_.activeStroke));
}

MenuItems EditorStepGrid::gridMenu(GridCell cell)
{
    // The edit hook goes with the menu, so its paste and place entries report their row the same
    // way a click's toggle does.
    return cellMenu(grid_->items(), cell, std::nullopt, cellEdited_);
}

} // namespace quillaro
