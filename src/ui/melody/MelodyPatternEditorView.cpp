/*
 * Builds the melody pattern editor panel as a column of a header row, an option row and a scroll
 * area holding the note grid, in either the inline or the popped-out form chosen at construction.
 * Observers on timeline, preview and pop-out state re-run refreshHeader and refreshOptions, which
 * rebuild every chip from current model values, while button clicks and menu actions write
 * straight back to TimelineModel. The popped-out form adds all-parts, sync, revert and width
 * controls; the inline form has a pop-out toggle instead. The grid calls back into this view
 * through its Host to audition pitches on the melody track.
 */
#include "ui/melody/MelodyPatternEditorView.h"

#include "core/NotificationBatch.h"
#include "core/StepGridEdits.h"
#include "model/FretboardModel.h"
#include "model/NoteAuditions.h"
#include "model/PatternPreviewPlayer.h"
#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/ChipLabel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/melody/MelodyEditorGridView.h"
#include "ui/melody/MelodyEditorPopoutController.h"
#include "ui/PatternSaveSheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quillaro {

namespace me = melodyeditor;

namespace {

// Used for single-pitch auditions requested by the grid; the next pair is used when the grid plays
// several pitches in turn.
constexpr std::uint8_t auditionVelocity = 95;
constexpr double auditionSeconds = 0.22;
constexpr std::uint8_t noteItemVelocity = 90;
constexpr double noteItemSeconds = 0.2;
// Radius of the grid area's outline drawn in paintEvent, fixed for both forms, unlike the panel's
// own radius from the metrics.
constexpr double gridCornerRadius = 4;

// The symbol part, when given, always comes before the text part, so parts.front() is the symbol.
// An empty symbol yields a label with just the text part.
Chip labelChip(std::string symbol, double symbolSize, const QString& text, const QFont& font, QColor foreground,
               double spacing)
{
    Chip chip;
    chip.label.spacing = spacing;
    chip.label.color = foreground;
    if (!symbol.empty())
        chip.label.parts.push_back(LabelPart::makeSymbol(std::move(symbol), symbolSize));
    chip.label.parts.push_back(LabelPart::makeText(text, font));
    return chip;
}

// Defaults give no visible outline: a clear colour and zero width.
void styleChip(Chip& chip, QColor fill, double radius, double paddingH, double paddingV, QColor outline = colors::clear(),
           double outlineWidth = 0)
{
    chip.style.fill = fill;
    chip.style.cornerRadius = radius;
    chip.style.paddingH = paddingH;
    chip.style.paddingV = paddingV;
    chip.style.outline = outline;
    chip.style.outlineWidth = outlineWidth;
}

QString toQString(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// The form is fixed here: metrics_, the set of header buttons and the scroll policy all depend on
// isPoppedOut and are never switched later.
MelodyPatternEditorView::MelodyPatternEditorView(TimelineModel& timeline, FretboardModel& fretboard, bool isPoppedOut,
                                                 QWidget* parent)
    : QWidget(parent),
      timeline_(timeline),
      fretboard_(fretboard),
      preview_(MelodyPatternPreviewPlayer::shared()),
      rhythmPreview_(RhythmPatternPreviewPlayer::shared()),
      percussionPreview_(PercussionPatternPreviewPlayer::shared()),
      popout_(MelodyEditorPopoutController::shared()),
      poppedOut_(isPoppedOut),
      metrics_(me::formMetrics(isPoppedOut))
{
    setObjectName(QStringLiteral("MelodyPatternEditorView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    const int padding = int(metrics_.padding);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(int(metrics_.rowSpacing));

    // Header and option rows must be built before the refreshes below, because both refreshes
    // write into the buttons these builders create.
    auto* header = new QWidget(this);
    buildHeader(header);
    column->addWidget(header);
    auto* options = new QWidget(this);
    buildOptionRow(options);
    column->addWidget(options);

    // Horizontal scrolling is always off and widgetResizable is set, so the grid's width follows
    // the viewport; only the popped-out form may scroll vertically.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("melodyGridScrollArea"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(poppedOut_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    scroll_->setMinimumSize(0, 0);
    scroll_->viewport()->setAutoFillBackground(false);
    // The grid gets no pointer to this view, only these callbacks, which route its audition
    // requests to the melody track helpers below.
    MelodyEditorGridView::Host host;
    host.auditionPitch = [this](std::uint8_t pitch) { auditionPitch(pitch); };
    host.auditionPitches = [this](std::vector<std::uint8_t> pitches) { auditionPitches(std::move(pitches)); };
    grid_ = new MelodyEditorGridView(timeline_, fretboard_, preview_, poppedOut_, std::move(host));
    scroll_->setWidget(grid_);
    column->addWidget(scroll_, 1);

    // The header observes everything it reads: notes and selection for the selection chip, the
    // measure index and blocks for editedMeasureExists, sync and playing flags for the loop,
    // all-parts and sync buttons, the snapshot for the revert button and isOpen for the pop-out
    // toggle.
    subscriptions_.add(observeAll(NotificationBatch::coalesced([this] { refreshHeader(); }), timeline_.editorMelodyNotes,
                                  timeline_.editorMelodySelectedIds, timeline_.editingMeasureIndex, timeline_.blocks,
                                  timeline_.isRealtimeMeasureSyncEnabled, timeline_.syncMelodyAuditionEnabled,
                                  timeline_.syncRhythmAuditionEnabled, timeline_.syncPercussionAuditionEnabled,
                                  timeline_.isPlaying, timeline_.preSyncSnapshot, preview_.isPlaying,
                                  rhythmPreview_.isPlaying, percussionPreview_.isPlaying, popout_.isOpen));
    // The option row depends on notes, subdivisions, pattern name and library, display pitch and
    // the length divisor; a value missing here would leave its chip stale until another listed
    // value changed.
    subscriptions_.add(observeAll([this] { refreshOptions(); }, timeline_.editorMelodyNotes,
                                  timeline_.editorMelodySubdivisions, timeline_.editorMelodyPatternName,
                                  timeline_.savedMelodyPatterns, timeline_.editorMelodyDisplayPitch,
                                  timeline_.editorMeasureLengthDivisor));
    // The save sheet is driven by the two uiState_ values; the library menu's save action sets
    // them to open it.
    subscriptions_.add(PatternSaveSheet::install(this, uiState_.showingSaveSheet, uiState_.savePatternNameInput,
                                                 [this] { return saveSheetConfiguration(); }));
    // Initial fill, since the observers only react to later changes.
    refreshHeader();
    refreshOptions();
}

MelodyPatternEditorView::~MelodyPatternEditorView()
{
    // Subscriptions are dropped in the destructor body, before members are torn down, so no
    // callback can refresh a view that is being destroyed.
    subscriptions_.clear();
}

// ---- Auditions ----

void MelodyPatternEditorView::auditionPitch(int pitch)
{
    // The pitch is clamped to the MIDI range before narrowing to a byte, so 130 plays as 127 and
    // -3 as 0.
    noteaudition::playMelodyTrackNote(timeline_.tracks.get(), static_cast<std::uint8_t>(std::clamp(pitch, 0, 127)),
                                      auditionVelocity, auditionSeconds);
}

void MelodyPatternEditorView::auditionPitches(std::vector<std::uint8_t> pitches)
{
    noteaudition::playMelodyTrackNotesInTurn(timeline_.tracks.get(), pitches, noteItemVelocity, noteItemSeconds);
}

// ---- Header ----

bool MelodyPatternEditorView::editedMeasureExists() const
{
    // The index is optional and signed: a measure exists only when it is set, non-negative and
    // below the block count, so index 3 with 3 blocks gives false.
    const auto index = timeline_.editingMeasureIndex.get();
    return index && *index >= 0 && std::uint64_t(*index) < timeline_.blocks.get().size();
}

bool MelodyPatternEditorView::anyPreviewPlaying() const
{
    return preview_.isPlaying.get() || rhythmPreview_.isPlaying.get() || percussionPreview_.isPlaying.get();
}

void MelodyPatternEditorView::buildHeader(QWidget* rowWidget)
{
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    // Because a non-empty symbol is passed, front() below is the icon part, which is recoloured
    // green while the text keeps the primary label colour.
    title_ = new ChipLabel(labelChip("music.note", metrics_.titleIconSize, metrics_.title,
                                     systemFont(metrics_.titleTextSize, FontWeight::bold), colors::primaryLabel(), 3),
                           rowWidget);
    title_->setObjectName(QStringLiteral("melodyEditorTitle"));
    // The title's icon is green, its text the primary label colour.
    Chip titleChip = title_->chip();
    titleChip.label.parts.front().inColor(colors::green());
    styleChip(titleChip, colors::clear(), 0, 0, 0);
    title_->setChip(titleChip);
    row->addWidget(title_);

    // Empty and hidden until refreshHeader decides to show it.
    badge_ = new ChipLabel(Chip{}, rowWidget);
    badge_->setVisible(false);
    row->addWidget(badge_);

    selectionChip_ = new ChipButton(rowWidget);
    selectionChip_->setVisible(false);
    // Clearing the selection makes the chip disappear on the next header refresh, since the
    // selection is observed.
    connect(selectionChip_, &QAbstractButton::clicked, this, [this] { timeline_.editorMelodySelectedIds.set({}); });
    row->addWidget(selectionChip_);

    row->addStretch(1);
    row->addSpacing(2);

    loopButton_ = new ChipButton(rowWidget);
    connect(loopButton_, &QAbstractButton::clicked, this, [this] {
        timeline_.handleUpperPartAuditionButtonTap(TimelineModel::UpperStudioPart::melody, &fretboard_);
    });
    row->addWidget(loopButton_);

    // Only one set of these buttons is created; refreshHeader branches on poppedOut_ so it only
    // touches the ones that exist in this form.
    if (poppedOut_) {
        allPartsButton_ = new ChipButton(rowWidget);
        connect(allPartsButton_, &QAbstractButton::clicked, this,
                [this] { timeline_.handleUpperAllPartsAuditionButtonTap(fretboard_); });
        syncButton_ = new ChipButton(rowWidget);
        connect(syncButton_, &QAbstractButton::clicked, this, [this] {
            // Acts as a toggle based on the flag's current value; enabling needs the fretboard,
            // disabling does not.
            if (timeline_.isRealtimeMeasureSyncEnabled.get())
                timeline_.disableRealtimeMeasureSync();
            else
                timeline_.enableRealtimeMeasureSync(fretboard_);
        });
        Chip revert = labelChip({}, 0, QStringLiteral("↩ 同期前に戻す"), systemFont(10, FontWeight::bold),
                                colors::orange(), 3);
        styleChip(revert, colors::orange(0.2), 4.5, 7, 4, colors::orange(0.7), 1);
        revertButton_ = new ChipButton(revert, rowWidget);
        connect(revertButton_, &QAbstractButton::clicked, this,
                [this] { timeline_.revertEditingMeasureToPreSync(fretboard_); });
        row->addWidget(allPartsButton_);
        row->addWidget(syncButton_);
        row->addWidget(revertButton_);
    } else {
        popoutButton_ = new ChipButton(rowWidget);
        popoutButton_->setToolTip(
            QStringLiteral("主旋律/アドリブを別ウィンドウで拡大表示（幅・オクターブ高さを自由に広げて編集できます）"));
        connect(popoutButton_, &QAbstractButton::clicked, this, [this] { popout_.toggle(timeline_, fretboard_); });
        row->addWidget(popoutButton_);
    }
}

void MelodyPatternEditorView::refreshHeader()
{
    const bool editing = editedMeasureExists();
    // Falls back to 0 when no measure is being edited; the badge shows index plus one, so index 0
    // reads as measure 1.
    const std::int64_t measure = timeline_.editingMeasureIndex.get().value_or(0);

    // The badge chip is rebuilt only when it will be shown; otherwise it keeps its previous
    // contents while hidden.
    if (poppedOut_ && editing) {
        Chip badge = labelChip({}, 0, QStringLiteral("小節 %1 編集中").arg(measure + 1),
                               systemFont(10, FontWeight::bold), colors::cyan(), 0);
        styleChip(badge, colors::cyan(0.16), 4, 6, 2);
        badge_->setChip(badge);
    }
    badge_->setVisible(poppedOut_ && editing);

    // Counts only the grid's valid selection; the chip appears for two or more notes, so a single
    // selected note shows no chip.
    const std::size_t selected = grid_ ? grid_->validSelection().size() : 0;
    if (selected >= 2) {
        Chip chip = labelChip({}, 0, QStringLiteral("%1選択✕").arg(selected),
                              systemFont(metrics_.chipTextSize, FontWeight::black), colors::black(), 0);
        styleChip(chip, colors::yellow(), 3, metrics_.chipPaddingH, metrics_.chipPaddingV);
        selectionChip_->setChip(chip);
        selectionChip_->setToolTip(QStringLiteral("選択中の %1 個のノート（クリックで選択解除）").arg(selected));
    }
    selectionChip_->setVisible(selected >= 2);

    const bool sync = timeline_.isRealtimeMeasureSyncEnabled.get();
    const me::LoopButtonLook loop =
        me::loopButtonLook(preview_.isPlaying.get(), sync, timeline_.syncMelodyAuditionEnabled.get());
    Chip loopChip = labelChip(loop.symbol, metrics_.loopIconSize, loop.text,
                              systemFont(metrics_.loopTextSize, FontWeight::bold), loop.foreground, 3);
    // An outline is stroked only when the look's outline colour is not fully transparent.
    styleChip(loopChip, loop.fill, 4.5, metrics_.loopPaddingH, metrics_.loopPaddingV, loop.outline,
          loop.outline.alpha() > 0 ? 1 : 0);
    loopButton_->setChip(loopChip);
    loopButton_->setToolTip(loop.tooltip);

    if (poppedOut_) {
        const bool any = anyPreviewPlaying();
        // All-on requires all three sync audition flags; any one off makes it false.
        const bool allOn = timeline_.syncMelodyAuditionEnabled.get() && timeline_.syncRhythmAuditionEnabled.get()
                           && timeline_.syncPercussionAuditionEnabled.get();
        // Stop icon on red while any of the three previews plays, play icon on blue otherwise.
        Chip all = labelChip(any ? "stop.circle.fill" : "play.circle.fill", 10,
                             me::allPartsButtonTitle(sync, timeline_.isPlaying.get(), allOn, any),
                             systemFont(10, FontWeight::bold), colors::white(), 3);
        styleChip(all, any ? colors::red(0.75) : colors::blue(0.75), 4.5, 8, 4);
        allPartsButton_->setChip(all);

        Chip syncChip = labelChip({}, 0, me::syncButtonTitle(measure, sync), systemFont(10, FontWeight::bold),
                                  colors::black(), 3);
        styleChip(syncChip, colors::cyan(), 4.5, 8, 4);
        syncButton_->setChip(syncChip);
        // Sync is offered only for an existing edited measure; revert additionally needs a
        // pre-sync snapshot.
        syncButton_->setVisible(editing);
        revertButton_->setVisible(editing && timeline_.preSyncSnapshot.get().has_value());
    } else {
        const bool open = popout_.isOpen.get();
        // The inline toggle inverts its look while the pop-out window is open: filled cyan with
        // black text instead of a faint cyan fill.
        Chip pop = labelChip(open ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right", 8.5,
                             open ? QStringLiteral("拡大中") : QStringLiteral("別窓"), systemFont(9, FontWeight::bold),
                             open ? colors::black() : colors::cyan(), 2);
        styleChip(pop, open ? colors::cyan() : colors::cyan(0.16), 4.5, 5.5, 3, colors::cyan(0.45), 0.7);
        popoutButton_->setChip(pop);
    }
    // Repaints the panel too, since paintEvent's inline border depends on the editing measure.
    update();
}

// ---- Option row ----

void MelodyPatternEditorView::buildOptionRow(QWidget* rowWidget)
{
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    libraryButton_ = new ChipButton(rowWidget);
    libraryButton_->setMenuBuilder([this] { return libraryMenuItems(); });
    row->addWidget(libraryButton_);

    auto* pitchGroup = new QHBoxLayout;
    pitchGroup->setSpacing(1); // 1.5 pt
    // labelChip always appends a text part; pop_back removes that empty text, leaving an icon-only
    // chip with a fixed 14 by 16 size.
    const auto octaveChip = [](const char* symbol) {
        Chip chip = labelChip(symbol, 7, QString(), systemFont(7, FontWeight::bold), colors::yellow(), 0);
        chip.label.parts.pop_back();
        styleChip(chip, colors::yellow(0.15), 3, 0, 0);
        chip.style.fixedWidth = 14;
        chip.style.fixedHeight = 16;
        return chip;
    };
    octaveDown_ = new ChipButton(octaveChip("chevron.down"), rowWidget);
    octaveDown_->setToolTip(QStringLiteral("1オクターブ下げる"));
    // The display pitch is shifted by -1 or +1; the tooltips present each step as one octave.
    connect(octaveDown_, &QAbstractButton::clicked, this, [this] { timeline_.shiftEditorMelodyDisplayPitch(-1); });
    focusButton_ = new ChipButton(rowWidget);
    // Menus are built by these callbacks, each reading model state through the editor's menu
    // functions.
    focusButton_->setMenuBuilder([this] { return focusMenuItems(); });
    octaveUp_ = new ChipButton(octaveChip("chevron.up"), rowWidget);
    octaveUp_->setToolTip(QStringLiteral("1オクターブ上げる"));
    connect(octaveUp_, &QAbstractButton::clicked, this, [this] { timeline_.shiftEditorMelodyDisplayPitch(1); });
    pitchGroup->addWidget(octaveDown_);
    pitchGroup->addWidget(focusButton_);
    pitchGroup->addWidget(octaveUp_);
    row->addLayout(pitchGroup);

    row->addStretch(1);
    row->addSpacing(2);
    if (poppedOut_) {
        widthButton_ = new ChipButton(rowWidget);
        widthButton_->setMenuBuilder([this] { return widthMenuItems(); });
        row->addWidget(widthButton_);
    }
    subdivisionButton_ = new ChipButton(rowWidget);
    subdivisionButton_->setMenuBuilder([this] { return subdivisionMenuItems(); });
    row->addWidget(subdivisionButton_);
}

void MelodyPatternEditorView::refreshOptions()
{
    const double size = metrics_.menuTextSize;
    // Shows the editor's current pattern name, as supplied by the timeline.
    Chip library = labelChip({}, 0, toQString(timeline_.editorMelodyCurrentPatternName()),
                             systemFont(size, FontWeight::bold), colors::orange(), 0);
    styleChip(library, colors::orange(0.16), 4, 5, 2);
    libraryButton_->setChip(library);

    // Shows the note name of the focused display pitch in a monospaced font.
    Chip focus = labelChip({}, 0, toQString(FretboardModel::noteName(timeline_.editorMelodyDisplayPitch.get())),
                           systemFont(size, FontWeight::bold, FontDesign::monospaced), colors::yellow(), 0);
    styleChip(focus, colors::yellow(0.16), 3, 4, 1.5);
    focusButton_->setChip(focus);

    // widthButton_ exists only in the popped-out form, so it must stay unset inline for this test
    // to skip it.
    if (widthButton_) {
        // A divisor above 1 marks a shortened measure; its chip then switches to solid yellow with
        // black text.
        const bool shortened = timeline_.editorMeasureLengthDivisor.get() > 1;
        Chip width = labelChip({}, 0, QStringLiteral("幅:") + toQString(timeline_.editorLengthLabel()),
                               systemFont(10, FontWeight::bold, FontDesign::monospaced),
                               shortened ? colors::black() : colors::yellow(), 0);
        styleChip(width, shortened ? colors::yellow() : colors::yellow(0.16), 4, 6, 2);
        widthButton_->setChip(width);
    }

    // The subdivision count is passed through stepgrid::clampedSteps before display, so the label
    // shows the clamped value followed by 等分.
    Chip steps = labelChip({}, 0,
                           QString::number(stepgrid::clampedSteps(timeline_.editorMelodySubdivisions.get()))
                               + QStringLiteral("等分"),
                           systemFont(size, FontWeight::bold, FontDesign::monospaced), colors::cyan(), 0);
    styleChip(steps, colors::cyan(0.16), 4, 5, 2);
    subdivisionButton_->setChip(steps);
}

MenuItems MelodyPatternEditorView::libraryMenuItems()
{
    me::LibraryMenuActions actions;
    // The name input is cleared before the sheet opens so a previous name never carries over.
    actions.save = [this] {
        uiState_.savePatternNameInput.set(std::string());
        uiState_.showingSaveSheet.set(true);
    };
    actions.clear = [this] { timeline_.clearEditorMelodyNotes(); };
    // Loading hands the chosen saved pattern to the timeline, which fills the editor from it.
    actions.load = [this](const SavedMelodyPattern& pattern) { timeline_.loadMelodyPatternIntoEditor(pattern); };
    return me::libraryMenu(timeline_.savedMelodyPatterns.get(), actions);
}

MenuItems MelodyPatternEditorView::focusMenuItems()
{
    return me::focusMenu(timeline_.editorMelodyNotes.get(), fretboard_.activeNotes(),
                         [this](std::uint8_t pitch) { timeline_.setEditorMelodyDisplayPitch(pitch); });
}

MenuItems MelodyPatternEditorView::widthMenuItems()
{
    // The chosen divisor is written straight into the observable, which re-runs refreshOptions and
    // updates the width chip.
    return me::widthMenu([this](std::int64_t n) { timeline_.editorMeasureLengthDivisor.set(n); });
}

MenuItems MelodyPatternEditorView::subdivisionMenuItems()
{
    return me::subdivisionMenu([this](std::int64_t n) { timeline_.setEditorMelodySubdivisions(n); });
}

// Rebuilt each time it is requested; saving requires a non-blank name and passes it to the
// timeline.
PatternSaveSheetConfiguration MelodyPatternEditorView::saveSheetConfiguration()
{
    PatternSaveSheetConfiguration c;
    c.title = QStringLiteral("主旋律/アドリブパターンを保存");
    c.spacing = 14;
    c.padding = 20;
    c.fieldWidth = 240;
    c.buttonSpacing = 10;
    c.saveNeedsNonBlankName = true;
    c.save = [this](const std::string& name) { timeline_.saveEditorMelodyPattern(name); };
    return c;
}

// ---- Panel ----

void MelodyPatternEditorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = metrics_.cornerRadius;
    QPainterPath panel;
    // The whole widget is filled as one rounded panel using the form's corner radius.
    panel.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(panel, colors::panelBackground());

    // The grid area's outline.
    const QRectF area = QRectF(scroll_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colors::white(0.25), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area, gridCornerRadius, gridCornerRadius);

    // Only the inline form draws this border: cyan and 1.2 wide while a measure index is set,
    // faint and 1 wide otherwise. It checks only has_value, not whether the measure exists.
    if (!poppedOut_) {
        const bool editing = timeline_.editingMeasureIndex.get().has_value();
        const double w = editing ? 1.2 : 1;
        painter.setPen(QPen(editing ? colors::cyan(0.45) : colors::white(0.08), w));
        // Insetting by half the pen width keeps the whole stroke inside the widget's bounds.
        painter.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), radius, radius);
    }
}

} // namespace quillaro
