/*
 * Builds the percussion pattern editor panel on top of PatternEditorPanel and binds its chips,
 * step grid and kit summary to the timeline model's editor-percussion observables. The constructor
 * builds the settings, grid and bottom rows in that order, then subscribes refresh methods so each
 * part redraws when the notes, selection, subdivisions, pattern names, kit or width change, and
 * runs each refresh once so the view starts in step with the model. Menu builders capture a
 * pointer to the timeline and forward each choice to its editor methods. The grid and the level
 * control drive the shared percussion preview player, and the grid and its note item view share
 * one local selection state.
 */
#include "ui/editors/PercussionPatternEditorView.h"

#include "core/InternalInstrument.h"
#include "core/PercussionRole.h"
#include "model/PatternPreviewPlayer.h"
#include "ui/ChipButton.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/cells/NoteSelectionState.h"
#include "ui/cells/StepNoteItems.h"
#include "ui/editors/AssignmentSummaryButton.h"
#include "ui/editors/EditorStepGrid.h"
#include "ui/editors/PatternEditorKit.h"
#include "ui/editors/PreviewLevelControl.h"

#include <QHBoxLayout>

#include <algorithm>

namespace quillaro {

namespace pe = patterneditor;

namespace {

// Accent shared by the panel header, the low-role badge, the non-default library symbol, the level
// control and the kit sheet, so they all match.
QColor lightPurple()
{
    return colors::srgb(0.78, 0.45, 0.98);
}

// Gives each role badge and each sheet row its colour: high is cyan and mid is orange.
QColor roleColor(PercussionRole role)
{
    switch (role) {
    case PercussionRole::high:
        return colors::cyan();
    case PercussionRole::mid:
        return colors::orange();
    case PercussionRole::low:
        // Low leaves the switch and shares the fallback return below with any value not listed.
        break;
    }
    return lightPurple();
}

QString text(std::string_view s)
{
    // Passing data and size explicitly means the view need not be null-terminated, and embedded
    // bytes past a null are kept.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Returns an empty label row with only spacing and colour set; callers push its parts afterwards.
LabelRow chipLabel(double spacing, QColor color)
{
    LabelRow row;
    row.spacing = spacing;
    row.color = color;
    return row;
}

} // namespace

// Hands the base panel the shared percussion preview player, the percussion part, the model's sync
// flag and the header's symbol, colour and titles; this view keeps its own reference to the same
// player.
PercussionPatternEditorView::PercussionPatternEditorView(TimelineModel& timeline, QWidget* parent)
    : PatternEditorPanel(timeline, PercussionPatternPreviewPlayer::shared(), TimelineModel::UpperStudioPart::percussion,
                         timeline.syncPercussionAuditionEnabled,
                         {"circle.grid.3x3.fill", lightPurple(), QStringLiteral("パーカッションパターン"),
                          QStringLiteral("パーカッション")},
                         parent),
      percussionPreview_(PercussionPatternPreviewPlayer::shared()),
      localSelection_(std::make_shared<MeasureNoteSelectionState>())
{
    setObjectName(QStringLiteral("PercussionPatternEditorView"));
    // The rows must exist before the subscriptions and initial refreshes below, because those
    // refreshes dereference the buttons, grid and summary created here.
    buildSettingsRow();
    buildGridRow();
    buildBottomRow();

    // The header shows the selection count, so it is redrawn on note, selection and subdivision
    // changes.
    subscriptions_.add(observeAll([this] { refreshHeader(); }, timeline_.editorPercussionNotes,
                                  timeline_.editorPercussionSelectedIds, timeline_.editorPercussionSubdivisions));
    subscriptions_.add(observeAll([this] { refreshSettings(); }, timeline_.editorPercussionNotes,
                                  timeline_.editorPercussionSubdivisions, timeline_.editorPercussionPatternName,
                                  timeline_.editorPercussionInstrument, timeline_.savedPercussionPatterns,
                                  timeline_.defaultPercussionPatternName, timeline_.editorMeasureLengthDivisor));
    subscriptions_.add(observeAll([this] { refreshGrid(); }, timeline_.editorPercussionNotes,
                                  timeline_.editorPercussionSelectedIds, timeline_.editorPercussionSubdivisions));
    // Only a kit change needs the summary and sheet rebuilt; refreshKit also redraws the header.
    subscriptions_.add(timeline_.editorPercussionInstrument.subscribe([this](InternalInstrument) { refreshKit(); }));
    // Subscriptions fire only on later changes, so each part is filled once here from the current
    // model.
    refreshHeader();
    refreshSettings();
    refreshGrid();
    refreshKit();
}

PercussionPatternEditorView::~PercussionPatternEditorView()
{
    // Dropping the subscriptions first keeps model notifications from reaching refresh methods
    // while this view's members are being destroyed.
    subscriptions_.clear();
}

std::set<Uuid> PercussionPatternEditorView::liveSelection() const
{
    // Returns an empty set while grid_ is still null, so it can be called before buildGridRow has
    // run.
    return grid_ ? grid_->items().validSelection() : std::set<Uuid>{};
}

int PercussionPatternEditorView::beatGroup() const
{
    // Passed to the grid in refreshGrid as its column grouping, derived from the editor's own
    // subdivision count.
    return percussionBeatGroup(timeline_.editorPercussionSubdivisions.get());
}

void PercussionPatternEditorView::clearSelection()
{
    // Clears the model's selection; the selected-id observers then redraw the header and the grid.
    timeline_.editorPercussionSelectedIds.set({});
}

QString PercussionPatternEditorView::unsyncedAuditionTooltip() const
{
    // The tooltip names the current kit, which is why refreshKit also refreshes the header.
    return QStringLiteral("選択中の内蔵音源（") + text(storedText(timeline_.editorPercussionInstrument.get()))
           + QStringLiteral("）でこのパーカッションパターンをループ試聴");
}

void PercussionPatternEditorView::stopOwnPreview()
{
    // Stops only the percussion preview player, not other parts' previews.
    percussionPreview_.stop();
}

// ---- Settings row ----

void PercussionPatternEditorView::buildSettingsRow()
{
    // Each chip builds its menu through a lambda calling the matching *MenuItems method, which
    // reads the model every time it runs instead of caching items.
    libraryButton_ = new ChipButton(this);
    libraryButton_->setMenuBuilder([this] { return libraryMenuItems(); });
    kitButton_ = new ChipButton(this);
    kitButton_->setMenuBuilder([this] { return kitMenuItems(); });
    kitButton_->setToolTip(
        QStringLiteral("試聴エディターのパーカッション音源を選択（タイムライン小節には自動反映されません）"));
    widthButton_ = new ChipButton(this);
    widthButton_->setMenuBuilder([this] { return widthMenuItems(); });
    widthButton_->setToolTip(pe::widthChipTooltip);
    subdivisionButton_ = new ChipButton(this);
    subdivisionButton_->setMenuBuilder([this] { return subdivisionMenuItems(); });
    subdivisionButton_->setToolTip(
        QStringLiteral("パーカッション専用の等分数（他トラックと独立して 6/8＝12等分 などのポリリズム設定が可能）"));

    // A fixed size policy keeps each chip at its natural size, so the stretch added below absorbs
    // the extra width.
    for (ChipButton* chip : {libraryButton_, kitButton_, widthButton_, subdivisionButton_})
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The pattern name is cut when the row is narrower than the chips.
    libraryButton_->setSqueezable(true);
    QHBoxLayout* row = settingsRow();
    row->addWidget(libraryButton_);
    row->addWidget(kitButton_);
    row->addSpacing(2);
    // The stretch pushes the width and subdivision chips to the right edge while the library and
    // kit chips stay at the left.
    row->addStretch(1);
    row->addWidget(widthButton_);
    row->addWidget(subdivisionButton_);
}

void PercussionPatternEditorView::refreshSettings()
{
    // Rebuilds all four chips from the model whenever any observed value changes; each chip is
    // replaced, not patched.
    LabelRow kit = chipLabel(2, colors::green());
    kit.parts.push_back(LabelPart::makeText(text(shortPercussionName(timeline_.editorPercussionInstrument.get())),
                                            systemFont(9.5, FontWeight::bold)));
    kit.parts.push_back(LabelPart::makeSymbol("chevron.down", 6.5));
    kitButton_->setChip(pe::menuChip(kit, colors::green(0.14), colors::green(0.35), {}));

    // The width chip's colours depend on the measure length divisor, with 0.16 as the fill
    // strength.
    const pe::WidthChipColors widthColors = pe::widthChipColors(timeline_.editorMeasureLengthDivisor.get(), 0.16);
    LabelRow widthLabel = chipLabel(2, widthColors.text);
    widthLabel.parts.push_back(LabelPart::makeText(QStringLiteral("幅:") + QString::fromStdString(timeline_.editorLengthLabel()),
                                              systemFont(9.5, FontWeight::bold, FontDesign::monospaced)));
    widthLabel.parts.push_back(LabelPart::makeSymbol("chevron.down", 6));
    widthButton_->setChip(pe::menuChip(widthLabel, widthColors.fill, colors::yellow(0.45), {}));

    LabelRow steps = chipLabel(2, colors::cyan());
    // Shows shownSteps of the stored subdivision count rather than the raw value.
    steps.parts.push_back(
        LabelPart::makeText(QString::number(shownSteps(timeline_.editorPercussionSubdivisions.get()))
                                + QStringLiteral("等分"),
                            systemFont(9.5, FontWeight::bold)));
    steps.parts.push_back(LabelPart::makeSymbol("chevron.down", 6.5));
    subdivisionButton_->setChip(pe::menuChip(steps, colors::cyan(0.16), colors::cyan(0.4), {}));

    // The default is detected by name equality, which picks a yellow star instead of the purple
    // list symbol.
    const std::string current = timeline_.editorPercussionCurrentPatternName();
    const bool isDefault = current == timeline_.defaultPercussionPatternName.get();
    LabelRow library = chipLabel(3, colors::primaryLabel());
    library.parts.push_back(isDefault ? LabelPart::makeSymbol("star.fill", 9).inColor(colors::yellow())
                                      : LabelPart::makeSymbol("music.note.list", 9).inColor(lightPurple()));
    // The pattern name is limited to maxLibraryNameWidth so a long name cannot widen the chip
    // without bound.
    pe::appendPatternName(library, current, systemFont(9.5, FontWeight::bold), maxLibraryNameWidth);
    library.parts.push_back(LabelPart::makeSymbol("chevron.down", 7));
    libraryButton_->setChip(pe::menuChip(library, colors::purple(0.18), colors::purple(0.45), {}));
}

MenuItems PercussionPatternEditorView::libraryMenuItems()
{
    // Menu actions capture the timeline pointer rather than this, so running them never touches
    // the view.
    TimelineModel* t = &timeline_;
    const std::string current = timeline_.editorPercussionCurrentPatternName();
    const std::string defaultName = timeline_.defaultPercussionPatternName.get();
    pe::PatternLibraryMenu menu;
    // One load row per saved pattern in stored order; each lambda holds its own copy of the
    // pattern as it was when the menu was built.
    for (const SavedPercussionPattern& pattern : timeline_.savedPercussionPatterns.get()) {
        // A pattern with no stored instrument is labelled with the pandeiro kit.
        const QString kit = text(storedText(pattern.instrument.value_or(InternalInstrument::pandeiro)));
        menu.loadRows.push_back(pe::libraryRow(pattern.name, QStringLiteral(" [") + kit + QStringLiteral("]"), current,
                                               defaultName,
                                               [t, pattern] { t->loadPercussionPatternIntoEditor(pattern); }));
    }
    menu.applySection = QStringLiteral("タイムライン（パーカッション）へ適用");
    menu.applyToAll = [t] { t->applyEditorPercussionPatternToAllMeasures(); };
    // Collects the chord name of every measure block, in timeline order, for the per-measure apply
    // items.
    for (const MeasureBlock& block : timeline_.blocks.get())
        menu.measureChordNames.push_back(block.chordName);
    menu.applyToMeasure = [t](std::int64_t i) { t->applyEditorPercussionPattern(i); };
    menu.defaultName = defaultName;
    menu.setAsDefault = [t] { t->setEditorPercussionAsDefault(); };
    menu.clear = [t] { t->clearEditorPercussionNotes(); };
    menu.saveAs = [t] { t->exportEditorPercussionPatternToFile(nullptr); };
    menu.open = [t] { t->importPercussionPatternIntoEditorFromFile(nullptr); };
    menu.revealFolder = [t] { t->openPercussionPatternsFolderInFinder(); };
    return pe::patternLibraryMenu(menu);
}

MenuItems PercussionPatternEditorView::kitMenuItems()
{
    TimelineModel* t = &timeline_;
    // A section header comes first, then one action per entry of kPercussionInternalInstruments,
    // so the menu always has one more item than that list.
    MenuItems items{MenuItem::makeSection(QStringLiteral("試聴エディターの音源（タイムライン未変更）"))};
    for (InternalInstrument kit : kPercussionInternalInstruments) {
        MenuItem item = MenuItem::makeAction(text(storedText(kit)), [t, kit] { t->setEditorPercussionInstrument(kit); });
        // Only the kit equal to the editor's current instrument gets the checkmark.
        if (kit == timeline_.editorPercussionInstrument.get())
            item.withSymbol("checkmark");
        items.push_back(std::move(item));
    }
    return items;
}

MenuItems PercussionPatternEditorView::widthMenuItems()
{
    TimelineModel* t = &timeline_;
    // The menu receives the current divisor, and a choice writes the model's divisor directly.
    return pe::lengthDivisorMenu(pe::editorWidthSection, timeline_.editorMeasureLengthDivisor.get(),
                                 [t](std::int64_t d) { t->editorMeasureLengthDivisor.set(d); });
}

MenuItems PercussionPatternEditorView::subdivisionMenuItems()
{
    TimelineModel* t = &timeline_;
    // Unlike the width menu, no current value is passed, and a choice goes through
    // setEditorPercussionSubdivisions rather than a direct set.
    return pe::stepCountMenu(QStringLiteral("エディターの等分数（独立ポリリズム）"),
                             [t](std::int64_t n) { t->setEditorPercussionSubdivisions(n); });
}

// ---- Grid row ----

void PercussionPatternEditorView::buildGridRow()
{
    EditorStepGrid::Spec spec;
    spec.labelWidth = labelWidth;
    spec.rowHeight = rowHeight;
    spec.activeFill = colors::green(0.28);
    spec.activeStroke = colors::green(0.7);
    spec.fillAlpha = 0.02;
    spec.groupColumnAlpha = 0.06;
    spec.outlineRadius = 4;
    spec.outline = colors::white(0.2);
    // The note item view and the grid receive the same local selection state, so both see one
    // selection.
    grid_ = new EditorStepGrid(
        timeline_, percussionPreview_,
        std::make_unique<PercussionNoteItemView>(timeline_, *localSelection_, std::nullopt, false), localSelection_,
        spec, this);

    std::vector<QWidget*> labels;
    // One label per role in kAllPercussionRoles order; the loop index is the grid row that label
    // auditions.
    for (std::size_t row = 0; row < kAllPercussionRoles.size(); ++row) {
        const PercussionRole role = kAllPercussionRoles[row];
        Chip chip = badgeChip(text(storedText(role)), systemFont(10.5, FontWeight::bold), roleColor(role),
                              colors::black(0.75), 0, 0, 0);
        chip.style.outline = colors::white(0.22);
        chip.style.outlineWidth = 0.5;
        chip.style.fixedWidth = labelWidth;
        chip.style.fixedHeight = rowHeight;
        auto* label = new ChipButton(chip);
        label->setToolTip(text(storedText(role)) + QStringLiteral("を試聴"));
        // The row index is captured by value, so each label auditions only its own row.
        connect(label, &QAbstractButton::clicked, this, [this, row] { grid_->items().auditionRows({int(row)}); });
        labels.push_back(label);
    }
    grid_->setLabels(std::move(labels));
    setGridRow(grid_);
}

void PercussionPatternEditorView::refreshGrid()
{
    // Step count and grouping are set before notesChanged so the redraw lays notes out on the new
    // columns.
    grid_->setStepCount(timeline_.editorPercussionSubdivisions.get(), beatGroup());
    grid_->grid().notesChanged();
}

// ---- Bottom row ----

void PercussionPatternEditorView::buildBottomRow()
{
    // The summary button is bound to the preview player's showSummaryPopover flag.
    summary_ = new AssignmentSummaryButton(percussionPreview_.showSummaryPopover, this);
    level_ = new PreviewLevelControl(percussionPreview_, lightPurple(), QStringLiteral("パーカッションパターン試聴の音量"),
                                     this);
    QHBoxLayout* row = bottomRow();
    // The stretch factor lets the summary take the free width, while the level control keeps its
    // fixed size.
    row->addWidget(summary_, 1);
    row->addWidget(level_);
}

void PercussionPatternEditorView::refreshKit()
{
    const InternalInstrument kit = timeline_.editorPercussionInstrument.get();
    const QString name = text(storedText(kit));
    const QString summary = text(percussionSummary(kit));
    LabelRow line = chipLabel(4, colors::secondaryLabel());
    line.parts.push_back(LabelPart::makeSymbol("music.note", 8.5).inColor(lightPurple()));
    line.parts.push_back(LabelPart::makeText(name + QStringLiteral(" — ") + summary, systemFont(9, FontWeight::medium)));
    summary_->setLine(line);
    summary_->setToolTip(name + QStringLiteral("\n") + summary + QStringLiteral("\n（クリックで一覧ポップアップ表示）"));

    // The popover sheet holds one row per role, in kAllPercussionRoles order, with that role's
    // description for the current kit.
    AssignmentSheet sheet;
    sheet.symbol = "circle.grid.3x3.fill";
    sheet.symbolColor = lightPurple();
    sheet.title = name + QStringLiteral(" の音色割り当て");
    sheet.minimumWidth = 250;
    for (PercussionRole role : kAllPercussionRoles)
        sheet.rows.push_back({text(storedText(role)), roleColor(role),
                              QString::fromStdString(percussionRoleDescription(kit, role))});
    summary_->setSheet(std::move(sheet));
    refreshHeader(); // the audition tooltip names the kit
}

} // namespace quillaro
