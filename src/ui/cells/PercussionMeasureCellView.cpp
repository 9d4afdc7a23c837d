/*
 * Specialises the step-grid measure cell for the percussion part. It supplies the percussion
 * subdivision count, beat grouping, header chips and menus, and adds a kit chip button laid out
 * before the other header items. Every menu action writes through the timeline, using the measure
 * index captured when the menu was built. The cell redraws from the model through refresh, which
 * the constructor subscribes to the saved patterns, the default pattern name and the tracks.
 */
#include "ui/cells/PercussionMeasureCellView.h"

#include "core/InternalInstrument.h"
#include "core/MeasureBlock.h"
#include "model/TimelineModel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/cells/NoteSelectionState.h"

namespace quillaro {

namespace {

QString storedName(InternalInstrument kit)
{
    // storedText yields UTF-8 text, which is converted here for the labels.
    return QString::fromUtf8(storedText(kit));
}

Chip kitChip(InternalInstrument kit)
{
    // The kit chip shows only the kit's short name in green, with a chevron and no symbol.
    return headerMenuTagChip({.text = QString::fromUtf8(shortPercussionName(kit)),
                              .textSize = 7.5,
                              .chevronSize = 4.5,
                              .color = colors::green(),
                              .tint = colors::green(0.18)});
}

} // namespace

PercussionMeasureCellView::PercussionMeasureCellView(TimelineModel& timeline, std::int64_t blockIdx, double col0Width,
                                                     double stepColWidth, double trackHeight, QWidget* parent)
    : StepGridMeasureCell(timeline, blockIdx, col0Width, stepColWidth, trackHeight, trackIndex, parent)
{
    kitButton_ = new ChipButton(this);
    // The menu is built anew each time it opens, so its checkmark follows the kit at that moment.
    kitButton_->setMenuBuilder([this] { return kitMenu(); });
    // The note view gets the same timeline and measure index and this cell's selection state.
    install(std::make_unique<PercussionNoteItemView>(timeline, selection(), blockIdx, true),
            {8.5, {colors::cyan(), colors::orange(), colors::srgb(0.78, 0.45, 0.98)}}, 0.05);
    auto refreshAll = [this] { refresh(); };
    // A change to any of the three observed values reruns the full refresh, including the base
    // class's part.
    subscriptions_.add(observeAll(refreshAll, timeline_.savedPercussionPatterns,
                                  timeline_.defaultPercussionPatternName, timeline_.tracks));
    // Runs once now, so the header is filled before any model change.
    refresh();
}

InternalInstrument PercussionMeasureCellView::kit() const
{
    // The kit is read from the timeline on each call, not cached.
    return timeline_.percussionInstrument(blockIdx());
}

void PercussionMeasureCellView::refresh()
{
    // The kit button is hidden when the cell has no measure.
    kitButton_->setVisible(measure() != nullptr);
    kitButton_->setChip(kitChip(kit()));
    // The tooltip shows the 1-based measure number and the kit's stored name.
    kitButton_->setToolTip(QStringLiteral("小節 %1 のパーカッション音源: %2（クリックで独立変更）")
                               .arg(blockIdx() + 1)
                               .arg(storedName(kit())));
    // The kit button is updated first; the base refresh then handles the shared header and grid.
    StepGridMeasureCell::refresh();
}

std::int64_t PercussionMeasureCellView::storedSubdivisions(const MeasureBlock& block) const
{
    // Percussion reads its own subdivision field of the measure, not the one the other parts use.
    return block.percussionSubdivisions;
}

int PercussionMeasureCellView::beatGroup(std::int64_t storedSubdivisions) const
{
    return percussionBeatGroup(storedSubdivisions);
}

Chip PercussionMeasureCellView::patternChip(double nameLimit) const
{
    // The chip text is the pattern name for this measure, limited to nameLimit (74 from
    // patternNameLimit).
    return headerMenuTagChip({.symbol = "circle.grid.3x3.fill",
                              .symbolSize = 7.5,
                              .text = QString::fromStdString(timeline_.percussionPatternNameForMeasure(blockIdx())),
                              .textSize = 7.5,
                              .textLimit = nameLimit,
                              .chevronSize = 5,
                              .color = colors::srgb(0.84, 0.56, 1.0),
                              .tint = colors::purple(0.22)});
}

Chip PercussionMeasureCellView::subdivisionChip(int steps) const
{
    // Sixteen steps, for example, show as "16等分".
    return headerMenuTagChip({.text = QStringLiteral("%1等分").arg(steps),
                              .textSize = 7.5,
                              .chevronSize = 5,
                              .color = colors::cyan(),
                              .tint = colors::cyan(0.18)});
}

QString PercussionMeasureCellView::subdivisionSectionTitle() const
{
    return QStringLiteral("この小節の等分数（独立）");
}

void PercussionMeasureCellView::setSubdivisions(std::int64_t measureIndex, int steps)
{
    // Only the model is written here; the cell updates when the model publishes the change.
    timeline_.setPercussionSubdivisions(measureIndex, steps);
}

double PercussionMeasureCellView::layoutLeadingItem(double x)
{
    const QSize size = kitButton_->sizeHint();
    // The button sits at x and is centred vertically in the header; a header 24 high and a hint 13
    // high give y = round(5.5) = 6.
    kitButton_->setGeometry(int(std::round(x)), int(std::round((headerHeight - size.height()) / 2)), size.width(),
                            size.height());
    // The width is returned so that the caller can place the next header item after the button.
    return size.width();
}

MenuItems PercussionMeasureCellView::kitEntries()
{
    // The measure index is captured when the menu is built; each action uses that index, not the
    // cell's index at the time of the click.
    const InternalInstrument current = kit();
    const std::int64_t index = blockIdx();
    MenuItems items;
    for (InternalInstrument instrument : kPercussionInternalInstruments) {
        MenuItem item = MenuItem::makeAction(storedName(instrument), [this, index, instrument] {
            timeline_.setMeasurePercussionInstrument(index, instrument);
        });
        // Only the entry for the measure's current kit is checked.
        if (instrument == current)
            item.withSymbol("checkmark");
        items.push_back(std::move(item));
    }
    return items;
}

MenuItems PercussionMeasureCellView::kitMenu()
{
    MenuItems items{MenuItem::makeSection(QStringLiteral("この小節の音源（独立設定）"))};
    for (MenuItem& item : kitEntries())
        items.push_back(std::move(item));
    return items;
}

MenuItems PercussionMeasureCellView::patternMenu()
{
    const std::int64_t index = blockIdx();
    const std::string shown = timeline_.percussionPatternNameForMeasure(index);
    const std::string& defaultName = timeline_.defaultPercussionPatternName.get();
    MenuItems items;
    items.push_back(MenuItem::makeSection(QStringLiteral("パターンを選択（音源ごと適用）")));
    for (const SavedPercussionPattern& pattern : timeline_.savedPercussionPatterns.get()) {
        const bool isDefault = pattern.name == defaultName;
        // Each title holds the pattern name, its instrument (pandeiro when the pattern stores
        // none) and a default tag for the default pattern.
        const QString title = QStringLiteral("%1 [%2]%3")
                                  .arg(QString::fromStdString(pattern.name),
                                       storedName(pattern.instrument.value_or(InternalInstrument::pandeiro)),
                                       isDefault ? QStringLiteral(" (既定)") : QString());
        MenuItem item = MenuItem::makeAction(
            title, [this, pattern, index] { timeline_.applyNamedPercussionPattern(pattern, index); });
        // The checkmark of the pattern shown wins over the star, so a shown default pattern gets
        // only the checkmark.
        if (pattern.name == shown)
            item.withSymbol("checkmark");
        else if (isDefault)
            item.withSymbol("star.fill");
        items.push_back(std::move(item));
    }
    items.push_back(MenuItem::makeSeparator());
    // The kit entries appear here as well, under a section naming the current kit.
    items.push_back(MenuItem::makeSection(QStringLiteral("この小節の音源（独立設定: %1）").arg(storedName(kit()))));
    for (MenuItem& item : kitEntries())
        items.push_back(std::move(item));
    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeSection(QStringLiteral("適用と既定")));
    // These actions act on the captured measure: copying its pattern to all measures, making it
    // the default and clearing its hits.
    items.push_back(MenuItem::makeAction(QStringLiteral("⚡ 全小節に一括適用"), [this, index] {
        timeline_.applyMeasurePercussionPatternToAllMeasures(index);
    }));
    items.push_back(MenuItem::makeAction(QStringLiteral("⭐ このパターンを既定に設定"),
                                         [this, index] { timeline_.setMeasurePercussionPatternAsDefault(index); }));
    items.push_back(MenuItem::makeAction(QStringLiteral("🧹 この小節をクリア（無音）"),
                                         [this, index] { timeline_.clearPercussionNotes(index); }));
    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeSection(QStringLiteral("ファイル")));
    items.push_back(MenuItem::makeAction(QStringLiteral("💾 名前をつけて保存..."), [this, index] {
        // Both file actions pass nullptr as the second argument.
        timeline_.exportPercussionPatternToFile(index, nullptr);
    }));
    items.push_back(MenuItem::makeAction(QStringLiteral("📂 ファイルを開く..."), [this, index] {
        timeline_.importPercussionPatternFromFile(index, nullptr);
    }));
    items.push_back(MenuItem::makeAction(QStringLiteral("📁 保存先フォルダをファイルマネージャで開く"),
                                         [this] { timeline_.openPercussionPatternsFolderInFinder(); }));
    return items;
}

} // namespace quillaro
