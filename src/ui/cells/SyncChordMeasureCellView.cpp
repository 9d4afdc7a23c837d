/*
 * Fills the shared measure-cell base with the rhythm-guitar parts: a compact
 * RhythmGuitarNoteItemView bound to this measure and the cell's selection, the header title, the
 * pattern and step-count chips, and the pattern menu. The step count is read from the measure's
 * rhythmSubdivisions, and a new count goes to setRhythmSubdivisions. The cell refreshes whenever
 * the saved patterns or the default pattern name change, because both feed the pattern chip and
 * menu.
 */
#include "ui/cells/SyncChordMeasureCellView.h"

#include "core/MeasureBlock.h"
#include "model/TimelineModel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/cells/NoteSelectionState.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quillaro {

namespace {

const QString title = QStringLiteral("リズム和音");

QFont titleFont() { return systemFont(8.5, FontWeight::bold); }

} // namespace

SyncChordMeasureCellView::SyncChordMeasureCellView(TimelineModel& timeline, std::int64_t blockIdx, double col0Width,
                                                   double stepColWidth, double trackHeight, QWidget* parent)
    : StepGridMeasureCell(timeline, blockIdx, col0Width, stepColWidth, trackHeight, trackIndex, parent)
{
    // No audition handler is passed, so strokes stay silent in the cell; the colour list gives the
    // first two role rows orange and the last two cyan.
    install(std::make_unique<RhythmGuitarNoteItemView>(timeline, selection(), blockIdx, true),
            {8, {colors::orange(), colors::orange(), colors::cyan(), colors::cyan()}}, 0.04);
    auto refreshName = [this] { refresh(); };
    subscriptions_.add(
        observeAll(refreshName, timeline_.savedRhythmGuitarPatterns, timeline_.defaultRhythmGuitarPatternName));
    // An initial refresh shows the current state before any observed value changes.
    refresh();
}

std::int64_t SyncChordMeasureCellView::storedSubdivisions(const MeasureBlock& block) const
{
    return block.rhythmSubdivisions;
}

int SyncChordMeasureCellView::beatGroup(std::int64_t) const
{
    // The beat grouping is the fixed rhythmBeatGroup, whatever step count is stored.
    return rhythmBeatGroup;
}

Chip SyncChordMeasureCellView::patternChip(double nameLimit) const
{
    return headerMenuTagChip({.symbol = "music.note.list",
                              .symbolSize = 8,
                              .text = QString::fromStdString(timeline_.patternNameForMeasure(blockIdx())),
                              .textLimit = nameLimit,
                              .color = colors::orange(),
                              .tint = colors::orange(0.18)});
}

Chip SyncChordMeasureCellView::subdivisionChip(int steps) const
{
    return headerMenuTagChip(
        {.text = QStringLiteral("%1等分").arg(steps), .color = colors::cyan(), .tint = colors::cyan(0.18)});
}

QString SyncChordMeasureCellView::subdivisionSectionTitle() const
{
    return QStringLiteral("この小節の等分数");
}

void SyncChordMeasureCellView::setSubdivisions(std::int64_t measureIndex, int steps)
{
    timeline_.setRhythmSubdivisions(measureIndex, steps);
}

double SyncChordMeasureCellView::layoutLeadingItem(double x)
{
    const double width = QFontMetricsF(titleFont()).horizontalAdvance(title);
    // The rectangle is kept for paintLeadingItem; the returned width tells the caller how much
    // room the title takes from x.
    titleRect_ = QRectF(x, 0, width, headerHeight);
    return width;
}

void SyncChordMeasureCellView::paintLeadingItem(QPainter& painter) const
{
    const MeasureBlock* block = measure();
    painter.setFont(titleFont());
    // The title dims to 45% white when the measure's rhythm is muted; with no measure it paints at
    // full white.
    painter.setPen(block && block->isRhythmMuted ? colors::white(0.45) : colors::white());
    painter.drawText(titleRect_, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

MenuItems SyncChordMeasureCellView::patternMenu()
{
    const std::int64_t index = blockIdx();
    // Patterns are matched to the shown name by name; a pattern that is both shown and default
    // gets the checkmark, not the star.
    const std::string shown = timeline_.patternNameForMeasure(index);
    const std::string& defaultName = timeline_.defaultRhythmGuitarPatternName.get();
    MenuItems items;
    items.push_back(MenuItem::makeSection(QStringLiteral("パターンを選択（クリックで適用）")));
    for (const SavedRhythmGuitarPattern& pattern : timeline_.savedRhythmGuitarPatterns.get()) {
        const bool isDefault = pattern.name == defaultName;
        MenuItem item = MenuItem::makeAction(
            QString::fromStdString(pattern.name) + (isDefault ? QStringLiteral(" (既定)") : QString()),
            [this, pattern, index] { timeline_.applyNamedRhythmGuitarPattern(pattern, index); });
        if (pattern.name == shown)
            item.withSymbol("checkmark");
        else if (isDefault)
            item.withSymbol("star.fill");
        items.push_back(std::move(item));
    }
    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeSection(QStringLiteral("適用と既定")));
    items.push_back(MenuItem::makeAction(QStringLiteral("⚡ 全小節に一括適用"),
                                         [this, index] { timeline_.applyMeasurePatternToAllMeasures(index); }));
    items.push_back(MenuItem::makeAction(QStringLiteral("⭐ このパターンを既定に設定"),
                                         [this, index] { timeline_.setMeasurePatternAsDefault(index); }));
    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeSection(QStringLiteral("ファイル")));
    items.push_back(MenuItem::makeAction(QStringLiteral("💾 名前をつけて保存..."), [this, index] {
        timeline_.exportRhythmGuitarPatternToFile(index, nullptr);
    }));
    items.push_back(MenuItem::makeAction(QStringLiteral("📂 ファイルを開く..."), [this, index] {
        timeline_.importRhythmGuitarPatternFromFile(index, nullptr);
    }));
    items.push_back(MenuItem::makeAction(QStringLiteral("📁 保存先フォルダをファイルマネージャで開く"),
                                         [this] { timeline_.openPatternsFolderInFinder(); }));
    return items;
}

} // namespace quillaro
