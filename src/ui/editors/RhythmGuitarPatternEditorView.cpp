/*
 * Builds the rhythm-guitar pattern editor's settings row, step grid and pitch-assignment row
 * beneath the header and controls supplied by PatternEditorPanel, and keeps them in step with
 * TimelineModel and FretboardModel. The constructor builds the three rows first, then subscribes a
 * refresh method to the observables each row shows, then runs every refresh once. The three menus
 * are built only when they open, and each action writes straight back into the timeline model. The
 * grid and its note item view share one MeasureNoteSelectionState. Every audition takes its
 * pitches from the fretboard's active notes at the moment it plays.
 */
#include "ui/editors/RhythmGuitarPatternEditorView.h"

#include "core/NoteEventGeneration.h"
#include "core/StepGridEdits.h"
#include "model/FretboardModel.h"
#include "model/NoteAuditions.h"
#include "model/PatternPreviewPlayer.h"
#include "ui/ChipButton.h"
#include "ui/ChipLabel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/cells/NoteSelectionState.h"
#include "ui/cells/StepNoteItems.h"
#include "ui/editors/AssignmentSummaryButton.h"
#include "ui/editors/EditorStepGrid.h"
#include "ui/editors/PatternEditorKit.h"
#include "ui/editors/PreviewLevelControl.h"
#include "ui/editors/RhythmGuitarEditorRules.h"

#include <QHBoxLayout>

namespace quillaro {

namespace pe = patterneditor;
namespace re = rhythmeditor;

namespace {

// The two bass roles get orange row labels in buildGridRow and the two chord roles get cyan ones.
bool isBass(RhythmGuitarRole role)
{
    return role == RhythmGuitarRole::bassLow || role == RhythmGuitarRole::bassHigh;
}

QString text(std::string_view s)
{
    // The size is passed explicitly because a string_view need not be null-terminated.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

// The base panel gets the shared rhythm preview player, the rhythm part and the rhythm
// sync-audition flag. The three build calls must run before any subscription or refresh, because
// the refresh methods dereference libraryButton_, grid_ and assignment_ without checking for null.
RhythmGuitarPatternEditorView::RhythmGuitarPatternEditorView(TimelineModel& timeline, FretboardModel& fretboard,
                                                             QWidget* parent)
    : PatternEditorPanel(timeline, RhythmPatternPreviewPlayer::shared(), TimelineModel::UpperStudioPart::rhythm,
                         timeline.syncRhythmAuditionEnabled,
                         {"waveform.path.badge.plus", colors::orange(), QStringLiteral("リズム和音パターン"),
                          QStringLiteral("リズム和音")},
                         parent),
      fretboard_(fretboard),
      rhythmPreview_(RhythmPatternPreviewPlayer::shared()),
      localSelection_(std::make_shared<MeasureNoteSelectionState>())
{
    setObjectName(QStringLiteral("RhythmGuitarPatternEditorView"));
    buildSettingsRow();
    buildGridRow();
    buildBottomRow();

    // The header shows a selection count taken from liveSelection(), so it follows the notes and
    // the step count as well as the selected ids: an id can stop counting when its stroke goes
    // away.
    subscriptions_.add(observeAll([this] { refreshHeader(); }, timeline_.editorRhythmNotes,
                                  timeline_.editorRhythmSelectedIds, timeline_.editorRhythmSubdivisions));
    // The library chip shows the current and default pattern names, the width chip shows the
    // length divisor, and the step chip shows the subdivision count.
    subscriptions_.add(observeAll([this] { refreshSettings(); }, timeline_.editorRhythmNotes,
                                  timeline_.editorRhythmSubdivisions, timeline_.editorRhythmPatternName,
                                  timeline_.savedRhythmGuitarPatterns, timeline_.defaultRhythmGuitarPatternName,
                                  timeline_.editorMeasureLengthDivisor));
    // The grid redraws when the strokes or the selection change, and it rebuilds its columns when
    // the step count changes.
    subscriptions_.add(observeAll([this] { refreshGrid(); }, timeline_.editorRhythmNotes,
                                  timeline_.editorRhythmSelectedIds, timeline_.editorRhythmSubdivisions));
    // The assignment and the audition tooltip follow the fretboard's chord.
    subscriptions_.add(fretboard_.frets.subscribe([this](const std::vector<int>&) { refreshAssignment(); }));
    // One pass through every refresh makes the rows show the model's current state straight away,
    // without waiting for the first change.
    refreshHeader();
    refreshSettings();
    refreshGrid();
    refreshAssignment();
}

RhythmGuitarPatternEditorView::~RhythmGuitarPatternEditorView()
{
    // Dropping the subscriptions first means no model change can call a refresh while this object
    // and its child widgets are being torn down.
    subscriptions_.clear();
}

std::set<Uuid> RhythmGuitarPatternEditorView::liveSelection() const
{
    // Before the grid exists this returns an empty set instead of dereferencing a null grid_.
    return grid_ ? grid_->items().validSelection() : std::set<Uuid>{};
}

QString RhythmGuitarPatternEditorView::chordLabel() const
{
    return QString::fromStdString(fretboard_.chordName());
}

void RhythmGuitarPatternEditorView::auditionRole(RhythmGuitarRole role)
{
    // Empty active notes means the fretboard holds no chord, so nothing plays.
    const std::vector<std::uint8_t> sounding = fretboard_.activeNotes();
    if (sounding.empty())
        return;
    // The sounding notes are split into the four role pitch sets, and only this role's set is
    // played. The output address comes from the current tracks and the loudness from the preview
    // player's current volume.
    noteaudition::playRhythmPreviewStrokes(resolveRhythmGuitarPitches(sounding).forRole(role),
                                           noteaudition::rhythmAddress(timeline_.tracks.get()),
                                           rhythmPreview_.previewVolume.get());
}

void RhythmGuitarPatternEditorView::clearSelection()
{
    // The header and the grid both observe editorRhythmSelectedIds, so this one write updates them
    // both.
    timeline_.editorRhythmSelectedIds.set({});
}

QString RhythmGuitarPatternEditorView::unsyncedAuditionTooltip() const
{
    return re::unsyncedAuditionTooltip(chordLabel());
}

void RhythmGuitarPatternEditorView::stopOwnPreview()
{
    // Only the rhythm preview player is stopped here. Other parts' previews are left running.
    rhythmPreview_.stop();
}

// ---- Settings row ----

void RhythmGuitarPatternEditorView::buildSettingsRow()
{
    // Each menu builder runs when its menu opens, so the entries reflect the model at that moment
    // and not at construction.
    libraryButton_ = new ChipButton(this);
    libraryButton_->setMenuBuilder([this] { return libraryMenuItems(); });
    libraryButton_->setToolTip(
        QStringLiteral("試聴用リズムパターンを編集・保存（タイムラインへは「全小節に一括適用」等で明示適用）"));
    widthButton_ = new ChipButton(this);
    widthButton_->setMenuBuilder([this] { return widthMenuItems(); });
    widthButton_->setToolTip(pe::widthChipTooltip);
    subdivisionButton_ = new ChipButton(this);
    subdivisionButton_->setMenuBuilder([this] { return subdivisionMenuItems(); });

    // Every badge keeps its natural size; a long pattern name is cut instead.
    for (ChipButton* chip : {libraryButton_, widthButton_, subdivisionButton_})
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Only the library chip may shrink, and the stretch keeps the width and step chips pinned to
    // the right end of the row.
    libraryButton_->setSqueezable(true);
    QHBoxLayout* row = settingsRow();
    row->addWidget(libraryButton_);
    row->addStretch(1);
    row->addWidget(widthButton_);
    row->addWidget(subdivisionButton_);
}

void RhythmGuitarPatternEditorView::refreshSettings()
{
    libraryButton_->setChip(
        re::libraryChip(timeline_.editorRhythmCurrentPatternName(), timeline_.defaultRhythmGuitarPatternName.get()));
    widthButton_->setChip(re::widthChip(timeline_.editorMeasureLengthDivisor.get(), timeline_.editorLengthLabel()));
    subdivisionButton_->setChip(re::subdivisionChip(timeline_.editorRhythmSubdivisions.get()));
}

MenuItems RhythmGuitarPatternEditorView::libraryMenuItems()
{
    // Every action captures a pointer to the model rather than to this view and calls the matching
    // TimelineModel method directly when the entry is chosen.
    TimelineModel* t = &timeline_;
    re::LibraryMenuActions a;
    a.load = [t](const SavedRhythmGuitarPattern& p) { t->loadRhythmPatternIntoEditor(p); };
    a.applyToAll = [t] { t->applyEditorRhythmPatternToAllMeasures(); };
    a.applyToMeasure = [t](std::int64_t i) { t->applyEditorRhythmPattern(i); };
    a.setEditorAsDefault = [t] { t->setEditorRhythmAsDefault(); };
    a.chooseDefault = [t](const SavedRhythmGuitarPattern& p) { t->setDefaultRhythmGuitarPattern(p); };
    a.clear = [t] { t->clearEditorRhythmNotes(); };
    a.saveToFile = [t] { t->exportEditorRhythmPatternToFile(nullptr); };
    a.openFile = [t] { t->importRhythmPatternIntoEditorFromFile(nullptr); };
    a.revealFolder = [t] { t->openPatternsFolderInFinder(); };
    a.remove = [t](const Uuid& id) { t->deleteSavedRhythmGuitarPattern(id); };
    // One chord name is collected per measure block, in timeline order, so the library menu can
    // show each measure's chord next to its apply entry.
    std::vector<std::string> chords;
    for (const MeasureBlock& block : timeline_.blocks.get())
        chords.push_back(block.chordName);
    return re::libraryMenu(timeline_.savedRhythmGuitarPatterns.get(), timeline_.editorRhythmCurrentPatternName(),
                           timeline_.defaultRhythmGuitarPatternName.get(), chords, a);
}

MenuItems RhythmGuitarPatternEditorView::widthMenuItems()
{
    TimelineModel* t = &timeline_;
    // The chosen divisor is written straight to editorMeasureLengthDivisor, and refreshSettings
    // observes that value, so the width chip updates by itself.
    return pe::lengthDivisorMenu(pe::editorWidthSection, timeline_.editorMeasureLengthDivisor.get(),
                                 [t](std::int64_t d) { t->editorMeasureLengthDivisor.set(d); });
}

MenuItems RhythmGuitarPatternEditorView::subdivisionMenuItems()
{
    TimelineModel* t = &timeline_;
    // setEditorRhythmSubdivisions changes editorRhythmSubdivisions, which triggers
    // refreshSettings, refreshGrid and refreshHeader through the subscriptions.
    return pe::stepCountMenu(std::nullopt, [t](std::int64_t n) { t->setEditorRhythmSubdivisions(n); });
}

// ---- Grid row ----

void RhythmGuitarPatternEditorView::buildGridRow()
{
    // labelWidth and rowHeight appear both here and in the row labels below, so the labels and the
    // grid rows line up.
    EditorStepGrid::Spec spec;
    spec.labelWidth = labelWidth;
    spec.rowHeight = rowHeight;
    spec.activeFill = colors::orange(0.24);
    spec.activeStroke = colors::orange(0.75);
    spec.fillAlpha = 0.015;
    spec.groupColumnAlpha = 0.04;
    spec.outlineRadius = 0;
    spec.outline = colors::white(0.4);
    // The note item view and the grid hold the same localSelection_ shared pointer, so a selection
    // made in one is seen by the other. Clicking a stroke in the item view auditions that stroke's
    // role.
    grid_ = new EditorStepGrid(timeline_, rhythmPreview_,
                               std::make_unique<RhythmGuitarNoteItemView>(
                                   timeline_, *localSelection_, std::nullopt, false,
                                   [this](RhythmGuitarRole role) { auditionRole(role); }),
                               localSelection_, spec, this);
    // The grid hook maps the edited row to its role, so editing a cell plays the pitches that row
    // now takes from the fretboard's chord.
    grid_->setCellEditedHook([this](int row) { auditionRole(stepgrid::rhythmRoleOfRow(row)); });

    std::vector<QWidget*> labels;
    // One label is made per role, in kAllRhythmGuitarRoles order, which must match the order
    // stepgrid::rhythmRoleOfRow maps rows to roles.
    for (RhythmGuitarRole role : kAllRhythmGuitarRoles) {
        Chip chip = badgeChip(text(storedText(role)), systemFont(10, FontWeight::bold),
                              isBass(role) ? colors::orange() : colors::cyan(), colors::black(0.5), 0, 0, 0);
        chip.style.outline = colors::white(0.25);
        chip.style.outlineWidth = 0.5;
        chip.style.fixedWidth = labelWidth;
        chip.style.fixedHeight = rowHeight;
        labels.push_back(new ChipLabel(chip));
    }
    grid_->setLabels(std::move(labels));
    setGridRow(grid_);
}

void RhythmGuitarPatternEditorView::refreshGrid()
{
    // The step count comes from the model, and rhythmBeatGroup sets how many steps the grid shades
    // as one group. notesChanged then makes the grid redraw its strokes for the current notes and
    // selection.
    grid_->setStepCount(timeline_.editorRhythmSubdivisions.get(), rhythmBeatGroup);
    grid_->grid().notesChanged();
}

// ---- Bottom row ----

void RhythmGuitarPatternEditorView::buildBottomRow()
{
    // The button shares the preview player's showSummaryPopover flag, so the popover's open state
    // lives in the player and not in this view.
    assignment_ = new AssignmentSummaryButton(rhythmPreview_.showSummaryPopover, this);
    level_ = new PreviewLevelControl(rhythmPreview_, colors::orange(), QStringLiteral("リズム和音パターン試聴の音量"), this);
    QHBoxLayout* row = bottomRow();
    // With stretch 1 the summary takes all spare width, and the level control keeps its natural
    // size.
    row->addWidget(assignment_, 1);
    row->addWidget(level_);
}

void RhythmGuitarPatternEditorView::refreshAssignment()
{
    const QString chord = chordLabel();
    // The same four role texts feed the one-line summary, its tooltip and the popover sheet rows,
    // so all three always agree.
    const re::RolePitchTexts texts = re::rolePitchTexts(fretboard_.activeNotes());

    LabelRow line;
    line.spacing = 3;
    line.color = colors::white(0.85);
    line.parts.push_back(LabelPart::makeSymbol("hand.point.left.fill", 8));
    line.parts.push_back(LabelPart::makeText(re::assignmentTitle(chord), systemFont(9, FontWeight::bold)));
    line.parts.push_back(LabelPart::makeText(re::assignmentSummary(texts), systemFont(8.5, FontWeight::semibold))
                             .inColor(colors::orange(0.95))
                             .after(5));
    assignment_->setLine(line);
    assignment_->setToolTip(re::assignmentTooltip(chord, texts));

    AssignmentSheet sheet;
    sheet.symbol = "hand.point.left.fill";
    sheet.symbolColor = colors::orange();
    sheet.title = re::assignmentListTitle(chord);
    sheet.minimumWidth = 230;
    sheet.monospacedValues = true;
    // The sheet rows follow role order: bass low, bass high, chord low, chord high. Bass rows are
    // orange and chord rows are cyan, as in the grid labels.
    sheet.rows = {{QStringLiteral("ベース低"), colors::orange(), texts.bassLow},
                  {QStringLiteral("ベース高"), colors::orange(0.85), texts.bassHigh},
                  {QStringLiteral("和音低"), colors::cyan(0.85), texts.chordLow},
                  {QStringLiteral("和音高"), colors::cyan(), texts.chordHigh}};
    assignment_->setSheet(std::move(sheet));
    refreshHeader(); // the audition tooltip names the chord
}

} // namespace quillaro
