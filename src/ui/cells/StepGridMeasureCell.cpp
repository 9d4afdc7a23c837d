/*
 * A timeline cell for one measure of a step-grid part: a header row of chips and buttons above a
 * column of role labels, beside a StepGridView. The constructor creates the header widgets and the
 * shared selection state. install must follow, because it creates grid_, which refresh and
 * paintContent dereference, and subscribes to the timeline's blocks and the selection. On a blocks
 * change, refresh re-reads the measure at blockIdx_, pushes layout, dimming and notes into the
 * grid, re-lays the header and invalidates the cached picture. A selection change only re-lays the
 * header.
 */
#include "ui/cells/StepGridMeasureCell.h"

#include "core/MeasureBlock.h"
#include "core/NotificationBatch.h"
#include "model/TimelineModel.h"
#include "ui/Fonts.h"
#include "ui/PaintSupport.h"
#include "ui/Palette.h"
#include "ui/cells/EmptyMeasurePlaceholder.h"
#include "ui/cells/MeasureCellMuteButton.h"
#include "ui/cells/NoteSelectionState.h"
#include "ui/cells/SelectionCountChip.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillaro {

namespace {

// Header spacings, in points.
constexpr double headerPadding = 4;
constexpr double headerSpacing = 3;
constexpr double headerMinimumSpacer = 2;

// black at 0.2 over the timeline's lane background
QColor cellBackground() { return opaqueOver(colors::black(0.2), colors::timelineAreaBackground()); }

// White at 0.5 flattened over the cell background, used for the cell's outline and passed to the
// grid.
QColor outlineColor() { return opaqueOver(colors::white(0.5), cellBackground()); }

void placeCentred(QWidget& widget, double x, double rowHeight)
{
    const QSize size = widget.sizeHint();
    // Puts the widget at its size hint with x rounded, vertically centred in the header. For
    // example, a row height of 20 and a hint height of 14 give y 3.
    widget.setGeometry(int(std::round(x)), int(std::round((rowHeight - size.height()) / 2)), size.width(),
                       size.height());
}

} // namespace

Chip headerMenuTagChip(const HeaderMenuTag& tag)
{
    // The chip reads left to right as an optional symbol, bold text and a down chevron, all tinted
    // with the tag's colour.
    LabelRow row;
    row.spacing = 2;
    row.color = tag.color;
    if (tag.symbol)
        row.parts.push_back(LabelPart::makeSymbol(tag.symbol, tag.symbolSize));
    LabelPart text = LabelPart::makeText(tag.text, systemFont(tag.textSize, FontWeight::bold));
    // A textLimit of 0 or less leaves the text unlimited.
    if (tag.textLimit > 0)
        text.limited(tag.textLimit);
    row.parts.push_back(std::move(text));
    row.parts.push_back(LabelPart::makeSymbol("chevron.down", tag.chevronSize));
    Chip chip;
    chip.label = std::move(row);
    chip.style.fill = tag.tint;
    chip.style.paddingH = 4;
    chip.style.paddingV = 1;
    chip.style.cornerRadius = 3;
    return chip;
}

// gridWidth_ is four step columns wide whatever the measure's step count. selection_ is shared
// with the grid that install creates.
StepGridMeasureCell::StepGridMeasureCell(TimelineModel& timeline, std::int64_t blockIdx, double col0Width,
                                         double stepColWidth, double trackHeight, int muteTrackIndex, QWidget* parent)
    : QWidget(parent),
      timeline_(timeline),
      blockIdx_(blockIdx),
      col0Width_(col0Width),
      gridWidth_(4 * stepColWidth),
      trackHeight_(trackHeight),
      muteTrackIndex_(muteTrackIndex),
      selection_(std::make_shared<MeasureNoteSelectionState>())
{
    // The attribute fits paintEvent, which paints the whole cell through picture_ with the
    // background supplied.
    setAttribute(Qt::WA_NoSystemBackground);
    resize(sizeHint());

    muteButton_ = MeasureCellMuteButton::forMeasure(timeline_, blockIdx_, muteTrackIndex_, this);
    selectionChip_ = new ChipButton(this);
    // Emptying the selection fires its subscription, which re-lays the header and so hides this
    // chip.
    connect(selectionChip_, &QAbstractButton::clicked, this, [this] { selection_->selectedIds.set({}); });
    patternButton_ = new ChipButton(this);
    // The menus are built when the button asks for them, so they reflect the measure at that time.
    patternButton_->setMenuBuilder([this] { return patternMenu(); });
    subdivisionButton_ = new ChipButton(this);
    subdivisionButton_->setMenuBuilder([this] { return subdivisionMenu(); });
}

StepGridMeasureCell::~StepGridMeasureCell() = default;

void StepGridMeasureCell::install(std::unique_ptr<StepNoteItems> items, RoleLabelStyle labels,
                                  double groupColumnAlpha)
{
    labels_ = std::move(labels);
    // The grid sits right of the label column and below the header. It shares selection_, so
    // selecting in the grid updates this header's chip.
    grid_ = new StepGridView(std::move(items), selection_, this);
    grid_->move(int(std::round(col0Width_)), int(headerHeight));
    grid_->setNoteInset(1);
    grid_->setColors({cellBackground(), 0.015, groupColumnAlpha, 0.6});
    grid_->setOutlineColor(outlineColor());
    grid_->setGridMenuBuilder([this](GridCell cell) { return gridMenu(cell); });
    // Any change to the blocks reaches refresh through NotificationBatch::coalesced rather than
    // directly.
    subscriptions_.add(timeline_.blocks.subscribe(NotificationBatch::coalesced([this] { refresh(); })));
    subscriptions_.add(selection_->selectedIds.subscribe([this](const std::set<Uuid>&) { layoutHeader(); }));
}

QSize StepGridMeasureCell::sizeHint() const
{
    // Rounding up keeps a fractional width or height from clipping the last pixel.
    return {int(std::ceil(col0Width_ + gridWidth_)), int(std::ceil(trackHeight_))};
}

const MeasureBlock* StepGridMeasureCell::measure() const
{
    const MeasureList& blocks = timeline_.blocks.get();
    // An index outside the current list yields null, which refresh, layoutHeader and paintContent
    // treat as an empty measure.
    if (blockIdx_ < 0 || std::size_t(blockIdx_) >= blocks.size())
        return nullptr;
    return &blocks[std::size_t(blockIdx_)];
}

int StepGridMeasureCell::validSelectionCount() const
{
    // Gives 0 before install or without a measure. It counts the grid's valid selection, not the
    // raw selected ids.
    return grid_ && measure() ? int(grid_->items().validSelection().size()) : 0;
}

void StepGridMeasureCell::refresh()
{
    const MeasureBlock* block = measure();
    // Without a measure, every child but the selection chip is hidden; layoutHeader handles that
    // chip.
    for (QWidget* child : std::initializer_list<QWidget*>{grid_, muteButton_, patternButton_, subdivisionButton_})
        child->setVisible(block != nullptr);
    if (block) {
        const std::int64_t stored = storedSubdivisions(*block);
        StepGridLayout layout;
        layout.width = gridWidth_;
        // The grid gets the track height minus the header, floored at 0.
        layout.height = std::max(trackHeight_ - headerHeight, 0.0);
        layout.steps = shownSteps(stored);
        layout.beatGroup = beatGroup(stored);
        grid_->setGridLayout(layout);
        grid_->setLengthDivisor(block->lengthDivisor);
        grid_->setDimmed(block->isTrackMutedInMeasure(muteTrackIndex_));
        // notesChanged comes after the new layout so the notes are placed against the current step
        // count.
        grid_->notesChanged();
        subdivisionButton_->setChip(subdivisionChip(layout.steps));
    }
    layoutHeader();
    // The cached picture is dropped so the next paint redraws the labels, header colour and
    // placeholder.
    picture_.invalidate();
    update();
}

void StepGridMeasureCell::layoutHeader()
{
    const int selected = validSelectionCount();
    // The chip's visibility is set before the measure check, so a vanished measure still hides it.
    selectionChip_->setVisible(selected > 0);
    if (!measure())
        return;

    // The header is filled from the left: padding, the leading item (layoutLeadingItem returns its
    // width), the mute button, the selection chip if any, then a minimum gap.
    double x = headerPadding;
    x += layoutLeadingItem(x) + headerSpacing;
    placeCentred(*muteButton_, x, headerHeight);
    x += muteButton_->sizeHint().width() + headerSpacing;
    if (selected > 0) {
        selectionChip_->setChip(selectionCountChip(selected, 6.5, 3, 2));
        selectionChip_->setToolTip(QStringLiteral("選択中の %1 個のノート（クリックで選択解除）").arg(selected));
        placeCentred(*selectionChip_, x, headerHeight);
        x += selectionChip_->sizeHint().width();
    }
    x += headerMinimumSpacer;

    // The menus sit at the right; the pattern name gives way when space runs short.
    const double right = col0Width_ + gridWidth_ - headerPadding;
    const double subdivisionLeft = right - subdivisionButton_->sizeHint().width();
    Chip pattern = patternChip(patternNameLimit());
    // overflow is how far the left items reach past where a full-length pattern chip would start.
    // For example, a limit of 80 with overflow 15 is retried at 65, but never below 12.
    const double overflow = x - (subdivisionLeft - headerSpacing - chipSize(pattern).width());
    if (overflow > 0)
        pattern = patternChip(std::max(patternNameLimit() - overflow, 12.0));
    patternButton_->setChip(pattern);
    placeCentred(*patternButton_, subdivisionLeft - headerSpacing - patternButton_->sizeHint().width(), headerHeight);
    placeCentred(*subdivisionButton_, subdivisionLeft, headerHeight);
}

// By default there is no leading item to paint.
void StepGridMeasureCell::paintLeadingItem(QPainter&) const {}

MenuItems StepGridMeasureCell::subdivisionMenu()
{
    MenuItems items;
    items.push_back(MenuItem::makeSection(subdivisionSectionTitle()));
    // The first section changes only this measure; the second applies the same step count to every
    // measure.
    for (int steps : subdivisionChoices())
        items.push_back(MenuItem::makeAction(QStringLiteral("%1等分").arg(steps),
                                             [this, steps] { setSubdivisions(blockIdx_, steps); }));
    items.push_back(MenuItem::makeSection(QStringLiteral("全小節を一括変更")));
    for (int steps : subdivisionChoices())
        items.push_back(MenuItem::makeAction(QStringLiteral("全小節を %1等分 にする").arg(steps), [this, steps] {
            // The count is read when the action runs, so it covers the measures present at that
            // moment.
            const auto count = std::int64_t(timeline_.blocks.get().size());
            for (std::int64_t i = 0; i < count; ++i)
                setSubdivisions(i, steps);
        }));
    return items;
}

MenuItems StepGridMeasureCell::gridMenu(GridCell cell)
{
    return cellMenu(grid_->items(), cell, blockIdx_);
}

void StepGridMeasureCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // picture_ caches what paintContent draws and repaints it at the widget's size over the cell
    // background.
    picture_.paint(painter, size(), cellBackground(), [this](QPainter& p) { paintContent(p); });
}

void StepGridMeasureCell::paintContent(QPainter& painter) const
{
    // The cell rectangle uses the intended size, not the widget's current size.
    const QRectF cell(0, 0, col0Width_ + gridWidth_, trackHeight_);
    painter.fillRect(cell, cellBackground());
    if (const MeasureBlock* block = measure()) {
        const bool muted = block->isTrackMutedInMeasure(muteTrackIndex_);
        // The header turns red while this measure mutes the part.
        painter.fillRect(QRectF(0, 0, cell.width(), headerHeight),
                         opaqueOver(muted ? colors::red(0.24) : colors::black(0.4), cellBackground()));
        paintLeadingItem(painter);

        // Role labels, dimmed with the grid while the part is muted.
        painter.save();
        // Using the grid's dimmed opacity keeps the labels dimmed to the same degree as the grid.
        if (muted)
            painter.setOpacity(StepGridView::dimmedOpacity);
        const int rows = grid_->items().rowCount();
        // This matches StepGridLayout::rowHeight over the grid's height, so each label lines up
        // with its row.
        const double R = (trackHeight_ - headerHeight) / std::max(rows, 1);
        const QColor labelFill = opaqueOver(colors::black(0.75), cellBackground());
        const QColor labelBorder = opaqueOver(colors::white(0.2), labelFill);
        painter.setFont(systemFont(labels_.fontSize, FontWeight::bold));
        for (int r = 0; r < rows; ++r) {
            const QRectF box(0, headerHeight + R * r, col0Width_, R);
            painter.fillRect(box, labelFill);
            paintStraightBorder(painter, box, 0, labelBorder, 0.5);
            // A row beyond the given label colours falls back to white.
            painter.setPen(std::size_t(r) < labels_.colors.size() ? labels_.colors[std::size_t(r)] : colors::white());
            painter.drawText(box, Qt::AlignCenter, grid_->items().rowName(r));
        }
        painter.restore();
    } else {
        paintEmptyMeasurePlaceholder(painter, cell);
    }
    // The outline is drawn last so it lies over the header, the labels and the placeholder.
    paintStraightBorder(painter, cell, 0, outlineColor());
}

} // namespace quillaro
