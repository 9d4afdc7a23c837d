/*
 * Builds the shared frame of the step-pattern editors: a vertical column of header, settings row
 * and bottom row, into which setGridRow later slots the subclass's grid between the settings and
 * bottom rows. refreshHeader rebuilds the selection chip, audition button and metronome button
 * from the preview player, the sync switch and the audition flag, and subscriptions run it on each
 * change; the subclass supplies the selection count, clearing and the unsynced tooltip through
 * virtuals. paintEvent draws the rounded panel with an outline that follows whether a measure is
 * being edited, and hideEvent stops the part's own preview.
 */
#include "ui/editors/PatternEditorPanel.h"

#include "model/PatternPreviewPlayer.h"
#include "ui/ChipButton.h"
#include "ui/ChipLabel.h"
#include "ui/Palette.h"
#include "ui/editors/PatternEditorKit.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quillaro {

namespace pe = patterneditor;

namespace {

// Shared by the fill and the outline so the two curves line up.
constexpr double panelRadius = 12;

} // namespace

PatternEditorPanel::PatternEditorPanel(TimelineModel& timeline, AccompanimentPreviewPlayer& preview,
                                       TimelineModel::UpperStudioPart part, Published<bool>& syncAudition,
                                       Header header, QWidget* parent)
    : QWidget(parent),
      timeline_(timeline),
      preview_(preview),
      part_(part),
      syncAudition_(syncAudition),
      header_(std::move(header))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(9, 8, 9, 8);
    column_->setSpacing(5);

    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(6);
    title_ = new ChipLabel(pe::titleChip(header_.titleSymbol, header_.titleSymbolColor, header_.title), this);
    // The title gives way first: the buttons keep their natural sizes.
    title_->setSqueezable(true);
    headerRow->addWidget(title_);
    selectionChip_ = new ChipButton(this);
    // Stays hidden until refreshHeader finds a selection.
    selectionChip_->setVisible(false);
    connect(selectionChip_, &QAbstractButton::clicked, this, [this] { clearSelection(); });
    headerRow->addWidget(selectionChip_);
    headerRow->addStretch(1);
    auditionButton_ = new ChipButton(this);
    connect(auditionButton_, &QAbstractButton::clicked, this,
            [this] { timeline_.handleUpperPartAuditionButtonTap(part_, auditionFretboard()); });
    headerRow->addWidget(auditionButton_);
    metronomeButton_ = new ChipButton(this);
    // Only flips the flag; the chip redraws through the subscription to isMetronomeEnabled.
    connect(metronomeButton_, &QAbstractButton::clicked, this,
            [this] { preview_.isMetronomeEnabled.set(!preview_.isMetronomeEnabled.get()); });
    headerRow->addWidget(metronomeButton_);
    column_->addLayout(headerRow);

    settingsRow_ = new QHBoxLayout;
    settingsRow_->setSpacing(6);
    column_->addLayout(settingsRow_);
    bottomRow_ = new QHBoxLayout;
    bottomRow_->setSpacing(6);
    column_->addLayout(bottomRow_);
    // The trailing stretch keeps the rows at the top when the panel is taller than they need.
    column_->addStretch(1);

    // refreshHeader is not called directly here: it calls pure virtuals, which cannot reach the
    // subclass while the base constructor runs, so the subclass calls it once built.
    subscriptions_.add(observeAll([this] { refreshHeader(); }, timeline_.isRealtimeMeasureSyncEnabled, syncAudition_,
                                  preview_.isPlaying, preview_.isMetronomeEnabled, preview_.activeQuarterBeat));
    // Only the outline depends on the editing measure, so a repaint is enough.
    subscriptions_.add(timeline_.editingMeasureIndex.subscribe([this](const auto&) { update(); }));
}

PatternEditorPanel::~PatternEditorPanel()
{
    subscriptions_.clear();
}

void PatternEditorPanel::setGridRow(QWidget* grid)
{
    // The column holds header 0, settings 1, bottom 2 and the stretch 3, so index 2 puts the grid
    // between settings and bottom, which moves to 3.
    column_->insertWidget(2, grid);
}

void PatternEditorPanel::refreshHeader()
{
    const std::size_t selected = liveSelectionCount();
    // The chip's content is rebuilt only for a non-zero count; a hidden chip keeps its last
    // content.
    if (selected > 0) {
        selectionChip_->setChip(pe::selectionChip(selected));
        selectionChip_->setToolTip(pe::selectionChipTooltip(selected));
    }
    selectionChip_->setVisible(selected > 0);

    const bool sync = timeline_.isRealtimeMeasureSyncEnabled.get();
    const bool audition = syncAudition_.get();
    auditionButton_->setChip(pe::auditionButtonChip(pe::auditionButtonLook(preview_.isPlaying.get(), sync, audition)));
    auditionButton_->setToolTip(pe::auditionTooltip(sync, audition, header_.partName, unsyncedAuditionTooltip()));

    const bool metronome = preview_.isMetronomeEnabled.get();
    metronomeButton_->setChip(pe::metronomeChip(
        metronome, pe::metronomeDot(metronome, preview_.isPlaying.get(), preview_.activeQuarterBeat.get())));
    metronomeButton_->setToolTip(pe::metronomeTooltip(metronome));
}

void PatternEditorPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), panelRadius, panelRadius);
    painter.fillPath(panel, colors::panelBackground());
    const bool editing = timeline_.editingMeasureIndex.get().has_value();
    // The stroke is inset by half its width to lie inside the widget: a 1.2 stroke is inset 0.6.
    const double w = editing ? 1.2 : 1;
    painter.setPen(QPen(editing ? colors::cyan(0.45) : colors::white(0.08), w));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), panelRadius, panelRadius);
}

void PatternEditorPanel::hideEvent(QHideEvent* event)
{
    // A minimised window keeps its panels; a panel taken off the screen stops
    // its own loop.
    if (!event->spontaneous() && preview_.isPlaying.get())
        stopOwnPreview();
    QWidget::hideEvent(event);
}

} // namespace quillaro
