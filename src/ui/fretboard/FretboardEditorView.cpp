/*
 * Builds the fretboard editor panel: a header row of chip controls above the FretboardGridView.
 * The header holds the chord chip (drag source and right-click voicing popover), selection
 * controls, a sideways strip of sounding notes and recent chord chips, the all-open, all-muted and
 * audition buttons, and the measure-width and insert menus. Subscriptions to the fretboard and
 * timeline models call refresh methods that rebuild only their own part of the header. Every sound
 * goes through the shared MIDIManager to the channel and port of track0(). minimumSizeHint reports
 * a width that does not depend on what the header currently shows.
 */
#include "ui/fretboard/FretboardEditorView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "audio/MIDIManager.h"
#include "model/FretboardModel.h"
#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/ChipLabel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/RightClickCapture.h"
#include "ui/fretboard/ChordDragChip.h"
#include "ui/fretboard/ChordVoicingPopover.h"
#include "ui/fretboard/FretboardGridView.h"
#include "ui/fretboard/RecentChordChipView.h"
#include "ui/editors/PatternEditorKit.h"

namespace quillaro {

namespace {

// Track index handed to every strum made here, next to the channel and port taken from track0().
constexpr int track0Index = 0;
constexpr double frameCornerRadius = 12;
// Floor for the strip's fixed height in fitStrip, so a strip with no notes and no recent chips
// still keeps 20 px of height.
constexpr int minimumStripHeight = 20;

QString toQString(const std::string& text)
{
    return QString::fromStdString(text);
}

// The rounded group behind "今試聴:" and the recent chips.
class RecentGroup : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by 0.4 px, half of the 0.8 px pen, so the outline is drawn entirely inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
        QPainterPath shape;
        shape.addRoundedRect(box, 6, 6);
        painter.fillPath(shape, colors::cyan(0.08));
        painter.setPen(QPen(colors::cyan(0.28), 0.8));
        painter.drawPath(shape);
    }
};

class VerticalRule : public QWidget {
public:
    // A thin 1×16 px divider set between the note chips and the recent group.
    explicit VerticalRule(QWidget* parent) : QWidget(parent) { setFixedSize(1, 16); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colors::white(0.18)); }
};

// Scrolls sideways without scroll bars; draws no background of its own.
QScrollArea* makeTransparentScrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // With no fill of its own, the viewport lets the panel's rounded background show through.
    scroll->viewport()->setAutoFillBackground(false);
    // Its height is fixed by fitStrip from the strip's size hint; buildHeader later changes the
    // horizontal policy.
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return scroll;
}

Chip plainButtonChip(const QString& title)
{
    // Shared look of the all-open and all-muted buttons.
    return badgeChip(title, systemFont(9.5, FontWeight::medium), colors::secondaryLabel(), colors::white(0.06), 5, 6, 4);
}

// Upper bound of the selection counts measured by minimumSizeHint.
constexpr std::size_t stringCount = 6;
// Used both by the selection layout and by minimumSizeHint, so the measured width matches the real
// one.
constexpr int selectionSpacing = 3;

QString chordChipToolTip()
{
    return QStringLiteral("右クリックで4フレット以内の押さえ方候補を表示 ／ ドラッグしてタイムラインへ配置");
}

// The chord chip showing `name`.
Chip chordNameChip(const QString& name)
{
    Chip chip;
    chip.label.spacing = 5;
    chip.label.color = colors::primaryLabel();
    chip.label.parts = {LabelPart::makeSymbol("music.note", 10).inColor(colors::orange()),
                        LabelPart::makeText(name, systemFont(13.5, FontWeight::bold, FontDesign::rounded))};
    chip.style.paddingH = 8;
    chip.style.paddingV = 4;
    chip.style.cornerRadius = 7;
    chip.style.fill = colors::black(0.4);
    chip.style.outline = colors::orange(0.3);
    chip.style.outlineWidth = 1;
    return chip;
}

// The clear button of a selection of `n` strings.
Chip clearSelectionChip(std::size_t n)
{
    // For n = 3 the label reads "3選択✕".
    return badgeChip(QString::number(n) + QStringLiteral("選択✕"), systemFont(8.5, FontWeight::black), Qt::black,
                     colors::yellow(), 3.5, 4.5, 2);
}

Chip muteSelectionChip()
{
    Chip mute;
    mute.label.color = Qt::white;
    mute.label.parts = {LabelPart::makeSymbol("trash.fill", 8.5)};
    mute.style.paddingH = 4.5;
    mute.style.paddingV = 2.5;
    mute.style.cornerRadius = 3.5;
    mute.style.fill = colors::red(0.8);
    return mute;
}

// The measure-width menu's chip showing `label` ("幅:1", "幅:1/2", …).
Chip measureWidthChip(const QString& label, bool narrowed)
{
    // A narrowed width (divisor above 1) shows black text on solid yellow; the full width shows
    // yellow text on a faint yellow fill.
    Chip chip = badgeChip(label, systemFont(10, FontWeight::black, FontDesign::monospaced),
                          narrowed ? QColor(Qt::black) : colors::yellow(),
                          narrowed ? colors::yellow() : colors::yellow(0.16), 6, 6, 4);
    chip.style.outline = colors::yellow(0.5);
    chip.style.outlineWidth = 0.8;
    return chip;
}

} // namespace

MenuItems measureWidthMenu(std::int64_t d, std::function<void(std::int64_t)> setDivisor)
{
    // Delegates to the shared length-divisor menu, with d marking the current choice and
    // setDivisor receiving the chosen one.
    return patterneditor::lengthDivisorMenu(QStringLiteral("追加する小節の有効幅（試聴エディター連動）"), d, setDivisor);
}

MenuItems insertChordMenu(std::size_t measureCount, std::function<void(std::int64_t, std::int64_t)> insertAt)
{
    // Each action holds its own copy of insertAt, so the menu stays usable after this function
    // returns; an empty insertAt makes every action do nothing.
    const auto entry = [&insertAt](QString title, std::int64_t location, std::int64_t index) {
        return MenuItem::makeAction(std::move(title), [insertAt, location, index] {
            if (insertAt)
                insertAt(location, index);
        });
    };
    const auto count = std::int64_t(measureCount);
    // Each entry passes a (location, index) pair: append is (-1, count), head is (0, 0), and
    // measure i is (i, i). With 3 measures: append reads "小節 4" → (-1, 3), head → (0, 0), then (0,
    // 0), (1, 1), (2, 2).
    MenuItems items{
        MenuItem::makeSection(QStringLiteral("挿入先を選択して実行")),
        entry(QStringLiteral("➕ 末尾に追加 (小節 %1)").arg(count + 1), -1, count),
        entry(QStringLiteral("📌 先頭に挿入 (第1小節の前)"), 0, 0),
    };
    // The separator appears only when per-measure entries follow it.
    if (count > 0)
        items.push_back(MenuItem::makeSeparator());
    for (std::int64_t i = 0; i < count; ++i)
        items.push_back(entry(QStringLiteral("📍 小節 %1 の前に挿入").arg(i + 1), i, i));
    return items;
}

QString measureWidthLabel(const TimelineModel& timeline)
{
    return QStringLiteral("幅:") + toQString(timeline.editorLengthLabel());
}

// Uses the application's shared MIDI manager; the other constructor takes one, for example a test
// double.
FretboardEditorView::FretboardEditorView(FretboardModel& fretboard, TimelineModel& timeline, QWidget* parent)
    : FretboardEditorView(fretboard, timeline, MIDIManager::sharedPointer(), parent)
{
}

FretboardEditorView::FretboardEditorView(FretboardModel& fretboard, TimelineModel& timeline,
                                         std::shared_ptr<MIDIManager> midi, QWidget* parent)
    : QWidget(parent), fretboard_(fretboard), timeline_(timeline), midi_(std::move(midi))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(8);
    // The header keeps every item but the chord chip and the notes strip at
    // its natural size; the chip cuts its name where the room runs out.
    header_ = new QHBoxLayout;
    header_->setContentsMargins(0, 0, 0, 0);
    header_->setSpacing(6);
    buildHeader(header_);
    column->addLayout(header_);

    // The grid plays all its sound through this view, so it reaches track 0 with the velocity
    // chosen here: chord velocity for chords, open-string velocity for a single open string.
    FretboardGridView::Host host;
    host.auditionNotes = [this](std::vector<std::uint8_t> notes) { auditionNotes(std::move(notes)); };
    host.playOpenString = [this](std::uint8_t note) {
        playTrack0Notes(midi_, track0(), {note}, openStringVelocity);
    };
    grid_ = new FretboardGridView(fretboard_, std::move(host), this);
    column->addWidget(grid_);
    column->addStretch(1);

    // A change to either the frets or the selected strings refreshes both the chord chip with its
    // selection controls and the sounding-notes strip.
    subscriptions_.add(observeAll(
        [this] {
            refreshChord();
            refreshNotes();
        },
        fretboard_.frets, fretboard_.selectedStrings));
    subscriptions_.add(fretboard_.recentChords.subscribe([this](const auto&) { refreshRecents(); }));
    // Track changes only affect the audition button's tooltip, which shows track 0's channel.
    subscriptions_.add(timeline_.tracks.subscribe([this](const auto&) { refreshTrack(); }));
    subscriptions_.add(timeline_.editorMeasureLengthDivisor.subscribe([this](const auto&) { refreshWidth(); }));
    // The panel border depends on whether a measure is being edited, so a change there only needs
    // a repaint.
    subscriptions_.add(timeline_.editingMeasureIndex.subscribe([this](const auto&) { update(); }));

    // Fills every header part once from the current model values.
    refreshChord();
    refreshNotes();
    refreshRecents();
    refreshTrack();
    refreshWidth();
}

FretboardEditorView::~FretboardEditorView() = default;

void FretboardEditorView::buildHeader(QHBoxLayout* header)
{
    // 1. The chord chip.
    chordChip_ = new ChordDragChip(this);
    chordChip_->setSqueezable(true);
    // The drag payload is built when the drag starts, from the name and frets at that moment.
    chordChip_->setDragChord([this] { return ChordDragChip::Chord{displayName(), fretboard_.frets.get()}; });
    // The popover reads track0() and asks for its actions through callbacks, at the time it uses
    // them. Only onSelect and onCopy are set, so its footer offers copying but not inserting or
    // appending. Selecting a voicing applies it to the fretboard and, when MIDI is present, strums
    // it on track 0.
    mainVoicingPopover_ = new ChordVoicingPopover(
        chordChip_, [this] { return track0(); },
        [this] {
            VoicingPopoverActions actions;
            actions.onSelect = [this](const ChordVoicingCandidate& c) {
                fretboard_.applyVoicing(c);
                if (midi_) {
                    const TrackAudition target = track0();
                    midi_->strum(c.frets, target.channel, target.port, voicingStrumMs, track0Index);
                }
            };
            actions.onCopy = [this] { timeline_.copyChord(displayName(), fretboard_.frets.get()); };
            return actions;
        },
        midi_);
    // Right-click fills the popover state from the current chord and frets, which presents it.
    onRightClick(chordChip_, [this] { openMainVoicingPopover(); });
    header->addWidget(chordChip_);

    // 2. The selection controls.
    selectionControls_ = new QWidget(this);
    auto* selection = new QHBoxLayout(selectionControls_);
    selection->setContentsMargins(0, 0, 0, 0);
    selection->setSpacing(selectionSpacing);
    clearSelectionButton_ = new ChipButton(selectionControls_);
    // Emptying the selection makes the subscription hide the selection controls.
    connect(clearSelectionButton_, &QAbstractButton::clicked, this, [this] { fretboard_.selectedStrings.set({}); });
    muteSelectionButton_ = new ChipButton(muteSelectionChip(), selectionControls_);
    connect(muteSelectionButton_, &QAbstractButton::clicked, this,
            [this] { fretboard_.setSelectedStringsState(fretboard_.validSelectedStrings(), -1); });
    selection->addWidget(clearSelectionButton_);
    selection->addWidget(muteSelectionButton_);
    header->addWidget(selectionControls_);

    // 3. Sounding notes and recent chords, scrolling sideways.
    auto* scroll = makeTransparentScrollArea(this);
    // Any width down to none.
    scroll->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* strip = new QWidget;
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(6);
    noteChips_ = new QWidget(strip);
    auto* notesLayout = new QHBoxLayout(noteChips_);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->setSpacing(3);
    stripLayout->addWidget(noteChips_);
    recentSeparator_ = new VerticalRule(strip);
    stripLayout->addWidget(recentSeparator_);
    recentGroup_ = new RecentGroup(strip);
    recentChipsLayout_ = new QHBoxLayout(recentGroup_);
    recentChipsLayout_->setContentsMargins(6, 2, 6, 2);
    recentChipsLayout_->setSpacing(4);
    Chip caption;
    caption.style.paddingH = 0;
    caption.style.paddingV = 0;
    caption.label.spacing = 3;
    caption.label.color = colors::cyan();
    caption.label.parts = {LabelPart::makeDot(5, colors::cyan()),
                           LabelPart::makeText(QStringLiteral("今試聴:"), systemFont(10, FontWeight::bold))};
    recentChipsLayout_->addWidget(new ChipLabel(caption, recentGroup_));
    stripLayout->addWidget(recentGroup_);
    stripLayout->addStretch(1);
    scroll->setWidget(strip);
    strip->setAutoFillBackground(false); // setWidget turned it on
    stripScroll_ = scroll;
    header->addWidget(scroll, 1);

    // 4–6. All open, all muted, audition.
    openAllButton_ = new ChipButton(plainButtonChip(QStringLiteral("全開放")), this);
    connect(openAllButton_, &QAbstractButton::clicked, this, [this] { fretboard_.clearAll(); });
    header->addWidget(openAllButton_);
    muteAllButton_ = new ChipButton(plainButtonChip(QStringLiteral("全✕")), this);
    muteAllButton_->setToolTip(QStringLiteral("全ミュート"));
    connect(muteAllButton_, &QAbstractButton::clicked, this, [this] { fretboard_.muteAll(); });
    header->addWidget(muteAllButton_);

    Chip audition;
    audition.label.spacing = 3;
    audition.label.color = colors::primaryLabel();
    audition.label.parts = {LabelPart::makeSymbol("speaker.wave.3.fill", 9.5),
                            LabelPart::makeText(QStringLiteral("試聴"), systemFont(10.5, FontWeight::semibold))};
    audition.style.paddingH = 8;
    audition.style.paddingV = 4.5;
    audition.style.cornerRadius = 6;
    audition.style.fill = colors::blue(0.3);
    auditionButton_ = new ChipButton(audition, this);
    connect(auditionButton_, &QAbstractButton::clicked, this, [this] {
        // Without a MIDI manager the audition button does nothing.
        if (!midi_)
            return;
        const TrackAudition target = track0();
        fretboard_.strum(*midi_, target.channel, target.port, auditionStrumMs, track0Index);
    });
    header->addWidget(auditionButton_);

    // 7. Measure width.
    widthButton_ = new ChipButton(this);
    widthButton_->setToolTip(QStringLiteral("追加・挿入する小節の長さ（1 / 1/2 / 1/3 / 1/4 / 1/5）を選択。"
                                            "リズム＆パーカッション試聴エディターと連動します"));
    // The menu is built each time it opens, from the current divisor.
    widthButton_->setMenuBuilder([this] { return widthMenuItems(); });
    header->addWidget(widthButton_);

    // 8. Insert.
    Chip insert;
    insert.label.color = Qt::white;
    insert.label.parts = {LabelPart::makeText(QStringLiteral("＋ この小節を挿入"), systemFont(10.5, FontWeight::bold))};
    insert.style.paddingH = 9;
    insert.style.paddingV = 5;
    insert.style.cornerRadius = 7;
    insert.style.fill = colors::orange();
    insert.style.fillBottom = colors::orange(0.8);
    insert.style.glow = colors::orange(0.35);
    insert.style.glowRadius = 3;
    insert.style.glowOffset = QPointF(0, 1);
    insertButton_ = new ChipButton(insert, this);
    insertButton_->setToolTip(QStringLiteral("現在の指板コードをタイムラインの指定位置へ追加・挿入"));
    // Built on each opening, so the list of measures follows the current block count.
    insertButton_->setMenuBuilder([this] { return insertMenuItems(); });
    header->addWidget(insertButton_);
}

std::string FretboardEditorView::displayName() const
{
    return fretboard_.chordName();
}

void FretboardEditorView::auditionNotes(std::vector<std::uint8_t> notes)
{
    playTrack0Notes(midi_, track0(), std::move(notes), chordAuditionVelocity);
}

void FretboardEditorView::insertCurrentChord(std::int64_t location, std::int64_t index)
{
    // Records the chosen location on the timeline (-1 for append) before inserting the current
    // name, frets and sounding notes at index.
    timeline_.selectedInsertLocation.set(location);
    timeline_.insertChordBlock(displayName(), fretboard_.frets.get(), fretboard_.activeNotes(), index, true);
}

MenuItems FretboardEditorView::widthMenuItems()
{
    return measureWidthMenu(timeline_.editorMeasureLengthDivisor.get(),
                            [this](std::int64_t k) { timeline_.editorMeasureLengthDivisor.set(k); });
}

MenuItems FretboardEditorView::insertMenuItems()
{
    return insertChordMenu(timeline_.blocks.get().size(),
                           [this](std::int64_t location, std::int64_t index) { insertCurrentChord(location, index); });
}

void FretboardEditorView::openMainVoicingPopover()
{
    // Opening searches voicings for the current name and frets and presents the popover last.
    mainVoicingPopover_->state().open(displayName(), fretboard_.frets.get());
}

// ---- Refreshing from the models ----

void FretboardEditorView::refreshChord()
{
    const QString name = toQString(displayName());
    chordChip_->setChip(chordNameChip(name));
    chordChip_->setToolTips(chordChipToolTip(), name + QStringLiteral("\n") + chordChipToolTip());

    // Only valid selected strings count; the controls stay hidden while there are none, and their
    // tooltips show the count.
    const std::size_t n = fretboard_.validSelectedStrings().size();
    selectionControls_->setVisible(n > 0);
    if (n > 0) {
        const QString count = QString::number(n);
        clearSelectionButton_->setChip(clearSelectionChip(n));
        clearSelectionButton_->setToolTip(QStringLiteral("選択中の %1 個の押し位置（クリックで選択解除）").arg(count));
        muteSelectionButton_->setToolTip(QStringLiteral("選択中の %1 個の押し位置を削除（ミュート ✕）").arg(count));
    }
}

void FretboardEditorView::refreshNotes()
{
    auto* layout = noteChips_->layout();
    // Every note chip is deleted and rebuilt from activeNotes on each refresh; deleting the item
    // alone would leave its widget behind.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::uint8_t note : fretboard_.activeNotes()) {
        layout->addWidget(new ChipLabel(badgeChip(toQString(FretboardTheory::noteName(note)),
                                                  systemFont(9.5, FontWeight::semibold, FontDesign::monospaced),
                                                  colors::primaryLabel(), colors::white(0.1), 3.5, 4, 2),
                                        noteChips_));
    }
    // The strip's height is fixed, so it must be re-measured after its content changes.
    fitStrip();
}

void FretboardEditorView::refreshRecents()
{
    const auto& recents = fretboard_.recentChords.get();
    // At most shownRecentChords chips are shown, taken from the front of the list.
    const std::size_t shown = std::min(recents.size(), shownRecentChords);
    // Chips are reused by preset id: a found chip is taken out of recentChipsById_, so after the
    // loop that map holds only chips of entries no longer shown. With old ids {A, B, C} and new
    // list [B, D], B is reused, D is created, and A and C are removed.
    std::map<Uuid, RecentChordChipView*> kept;
    recentChipsInOrder_.clear();
    for (std::size_t i = 0; i < shown; ++i) {
        const ChordPreset& recent = recents[i];
        RecentChordChipView* chip = nullptr;
        if (auto found = recentChipsById_.find(recent.id); found != recentChipsById_.end()) {
            chip = found->second;
            recentChipsById_.erase(found);
        } else {
            chip = new RecentChordChipView(recent, fretboard_, timeline_, midi_, recentGroup_);
        }
        kept[recent.id] = chip;
        recentChipsInOrder_.push_back(chip);
    }
    // Chips of entries that left the list go once the current event is done
    // (one of them may be running its own click).
    for (auto& [id, chip] : recentChipsById_) {
        chip->hide();
        recentChipsLayout_->removeWidget(chip);
        chip->deleteLater();
    }
    recentChipsById_ = std::move(kept);
    // Removing and re-adding each kept chip puts the layout in list order; the "今試聴:" caption
    // stays first because it is never removed.
    for (RecentChordChipView* chip : recentChipsInOrder_) {
        recentChipsLayout_->removeWidget(chip);
        recentChipsLayout_->addWidget(chip);
        chip->show();
    }
    // With nothing shown, both the divider and the group are hidden.
    recentSeparator_->setVisible(shown > 0);
    recentGroup_->setVisible(shown > 0);
    fitStrip();
}

void FretboardEditorView::fitStrip()
{
    if (QWidget* strip = stripScroll_->widget()) {
        // Activating the layout first makes sizeHint count the chips just added or removed; the
        // height never goes below minimumStripHeight.
        strip->layout()->activate();
        stripScroll_->setFixedHeight(std::max(strip->sizeHint().height(), minimumStripHeight));
    }
}

void FretboardEditorView::refreshTrack()
{
    auditionButton_->setToolTip(QStringLiteral("現在の和音を試聴 (Ch.%1)").arg(track0().channel));
}

void FretboardEditorView::refreshWidth()
{
    // A divisor above 1 means the added measure is narrower than a full one.
    const bool narrowed = timeline_.editorMeasureLengthDivisor.get() > 1;
    widthButton_->setChip(measureWidthChip(measureWidthLabel(timeline_), narrowed));
}

QSize FretboardEditorView::minimumSizeHint() const
{
    // The same whatever the header shows, so that the editor's width follows
    // the window only: the chord name cut down to the ellipsis, the selection
    // controls as for the widest count, the longest width label.
    const auto widest = [](auto chips) {
        int width = 0;
        for (const Chip& chip : chips)
            width = std::max(width, chipSizeHint(chip).width());
        return width;
    };
    // The clear button's width changes with its count, so the widest of all counts from 1 to
    // stringCount is reserved.
    std::vector<Chip> counts;
    for (std::size_t n = 1; n <= stringCount; ++n)
        counts.push_back(clearSelectionChip(n));
    const int selection = widest(counts) + selectionSpacing + chipSizeHint(muteSelectionChip()).width();
    int header = 0;
    int items = 0;
    // Each header item adds its width: the chord chip counts as if showing only "…", the selection
    // controls as their widest form, and the width button as the wider of "幅:1" and "幅:1/5". Other
    // non-empty items add their minimum width; empty items are skipped and not counted for
    // spacing.
    for (int i = 0; i < header_->count(); ++i) {
        QLayoutItem* item = header_->itemAt(i);
        if (item->widget() == chordChip_)
            header += chipSizeHint(chordNameChip(QStringLiteral("…"))).width();
        else if (item->widget() == selectionControls_)
            header += selection;
        else if (item->widget() == widthButton_)
            header += widest(std::array{measureWidthChip(QStringLiteral("幅:1"), false),
                                        measureWidthChip(QStringLiteral("幅:1/5"), true)});
        else if (!item->isEmpty())
            header += item->minimumSize().width();
        else
            continue;
        ++items;
    }
    // n counted items have n − 1 gaps; for 8 items with spacing 6 that adds 42 px.
    header += header_->spacing() * std::max(0, items - 1);
    const QMargins margins = layout()->contentsMargins();
    QSize size = QWidget::minimumSizeHint();
    // The layout's own minimum is kept if it is wider than the header's total.
    size.setWidth(std::max(size.width(), header + margins.left() + margins.right()));
    return size;
}

QStringList FretboardEditorView::noteChipTexts() const
{
    QStringList texts;
    for (auto* chip : noteChips_->findChildren<ChipLabel*>(Qt::FindDirectChildrenOnly))
        texts << chip->text();
    return texts;
}

bool FretboardEditorView::showsRecentGroup() const
{
    // isHidden reflects only the group's own flag, so the answer holds even while the editor
    // itself is not shown.
    return !recentGroup_->isHidden();
}

std::vector<RecentChordChipView*> FretboardEditorView::recentChips() const
{
    return recentChipsInOrder_;
}

QColor FretboardEditorView::borderColor() const
{
    // While editingMeasureIndex holds a value, the border turns cyan and thicker (1.2 instead of
    // 1).
    return timeline_.editingMeasureIndex.get() ? colors::cyan(0.45) : colors::white(0.08);
}

double FretboardEditorView::borderWidth() const
{
    return timeline_.editingMeasureIndex.get() ? 1.2 : 1;
}

void FretboardEditorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = borderWidth();
    // Inset by half the pen width (0.6 px at width 1.2), so the whole stroke stays inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, frameCornerRadius, frameCornerRadius);
    painter.fillPath(shape, colors::panelBackground());
    painter.setPen(QPen(borderColor(), w));
    painter.drawPath(shape);
}

} // namespace quillaro
