/*
 * Lays out the voicing popover's content once: a title row, filter chips, the current-voicing
 * note, a scrollable card grid or an empty message, and a footer with action buttons. After that,
 * rebuild redoes every text, chip visibility and size whenever one of six state observables
 * changes, and it also resizes the host popover. voicingPopoverSummary computes the counts and the
 * note that rebuild shows. Selecting a card runs onSelect and closes the popover. Auditioning a
 * card strums it and marks it in the state until a timer clears the mark.
 */
#include "ui/fretboard/ChordVoicingPopoverContentView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "audio/MIDIManager.h"
#include "core/TextJoin.h"
#include "ui/ChipButton.h"
#include "ui/ChipLabel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Popover.h"
#include "ui/SymbolIcons.h"
#include "ui/fretboard/VoicingCardGridView.h"

namespace quillaro {

namespace {

constexpr int track0 = 0;

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A maxWidth of 0 leaves the text unlimited. Otherwise it shrinks down to minimumScale and then
// elides at the right.
Chip textChip(const QString& text, const QFont& font, const QColor& color, double maxWidth = 0,
              double minimumScale = 1)
{
    Chip chip;
    chip.style.paddingH = 0;
    chip.style.paddingV = 0;
    chip.label.color = color;
    auto part = LabelPart::makeText(text, font);
    if (maxWidth > 0)
        part.limited(maxWidth, Qt::ElideRight, minimumScale);
    chip.label.parts.push_back(part);
    return chip;
}

Chip symbolChip(std::string symbol, double size, const QColor& color)
{
    Chip chip;
    chip.style.paddingH = 0;
    chip.style.paddingV = 0;
    chip.label.color = color;
    chip.label.parts.push_back(LabelPart::makeSymbol(std::move(symbol), size));
    return chip;
}

// "music.note.list" over the message, centred in the full width.
class EmptyVoicingMessage : public QWidget {
public:
    explicit EmptyVoicingMessage(QWidget* parent) : QWidget(parent) { setMinimumHeight(110); }

    static QString message() { return QStringLiteral("4フレット以内で押さえられる候補が見つかりませんでした"); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = symbolBoxSide(24);
        const QFont font = systemFont(11.5);
        const double textHeight = 16;
        // The symbol, an 8-pixel gap and a 16-pixel text line are centred together, so top equals
        // (height − side − 24) / 2.
        const double top = (height() - side - 8 - textHeight) / 2;
        drawSymbol(painter, QRectF((width() - side) / 2, top, side, side), "music.note.list",
                   colors::secondaryLabel(0.5));
        painter.setFont(font);
        painter.setPen(colors::secondaryLabel());
        painter.drawText(QRectF(0, top + side + 8, width(), textHeight), Qt::AlignCenter, message());
    }
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colors::white(0.15)); }
};

} // namespace

// Example: five candidates, two of them with an open string, give total 5, openCount 2 and
// closedCount 3, so the filter row shows. If the current frets are {-1,3,2,0,1,0} and match no
// candidate, the note reads "x-3-2-0-1-0".
VoicingPopoverSummary voicingPopoverSummary(const std::vector<ChordVoicingCandidate>& candidates,
                                            const std::vector<int>& currentFrets)
{
    VoicingPopoverSummary summary;
    summary.total = int(candidates.size());
    summary.openCount = int(std::ranges::count_if(candidates, [](const auto& c) { return c.hasOpenString(); }));
    summary.closedCount = summary.total - summary.openCount;
    const bool listed = std::ranges::any_of(candidates, [&](const auto& c) { return c.frets == currentFrets; });
    // A current voicing with every string muted (all frets below 0) sounds nothing, so no note is
    // made for it.
    const bool sounds = std::ranges::any_of(currentFrets, [](int f) { return f >= 0; });
    // With only one kind of candidate, one filter would repeat "all" and the other would be empty,
    // so the row is hidden.
    summary.showsFilterRow = summary.openCount >= 1 && summary.closedCount >= 1;
    // The note also needs at least one candidate. With none, the empty message shows instead.
    if (!listed && sounds && summary.total >= 1) {
        const std::string frets =
            joinTexts(currentFrets, "-", [](int f) { return f < 0 ? std::string("x") : std::to_string(f); });
        summary.currentVoicingNote =
            QStringLiteral("現在の押さえ方（%1）以外の4フレット以内候補を表示しています").arg(toQString(frets));
    }
    return summary;
}

ChordVoicingPopoverContentView::ChordVoicingPopoverContentView(ChordVoicingPopoverState& state,
                                                               std::uint8_t auditionChannel, int auditionPort,
                                                               VoicingPopoverActions actions,
                                                               std::shared_ptr<MIDIManager> midi, QWidget* parent)
    : QWidget(parent),
      state_(state),
      auditionChannel_(auditionChannel),
      auditionPort_(auditionPort),
      actions_(std::move(actions)),
      midi_(std::move(midi))
{
    // The width is fixed, and the height follows the content through adjustSize in rebuild.
    setFixedWidth(contentWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    // Title row.
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new ChipLabel(symbolChip("guitars.fill", 13, colors::orange()), this));
    auto* titleStack = new QVBoxLayout;
    titleStack->setSpacing(1);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    title_ = new ChipLabel({}, this);
    count_ = new ChipLabel({}, this);
    titleLine->addWidget(title_);
    titleLine->addWidget(count_);
    titleLine->addStretch(1);
    titleStack->addLayout(titleLine);
    subtitle_ = new ChipLabel({}, this);
    titleStack->addWidget(subtitle_);
    titleRow->addLayout(titleStack, 1);
    closeButton_ = new ChipButton(symbolChip("xmark.circle.fill", 15, colors::secondaryLabel()), this);
    closeButton_->setToolTip(QStringLiteral("閉じる"));
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { closeFromContent(); });
    titleRow->addWidget(closeButton_);
    column->addLayout(titleRow);

    // Filter chips.
    filterRow_ = new QWidget(this);
    auto* filters = new QHBoxLayout(filterRow_);
    filters->setContentsMargins(0, 0, 0, 0);
    filters->setSpacing(6);
    // The chip texts are set in rebuild. A click only writes filterMode, and the observer turns
    // that into a rebuild.
    for (VoicingFilterMode mode : allVoicingFilterModes) {
        auto* chip = new ChipButton(filterRow_);
        connect(chip, &QAbstractButton::clicked, this, [this, mode] { state_.filterMode.set(mode); });
        filters->addWidget(chip);
        filterChips_.push_back({mode, chip});
    }
    filters->addStretch(1);
    column->addWidget(filterRow_);

    currentNote_ = new ChipLabel({}, this);
    column->addWidget(currentNote_);

    // Cards, or the message that there are none.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,64); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    // No parent is given here: setWidget reparents the grid into the scroll area, which then owns
    // it.
    grid_ = new VoicingCardGridView;
    grid_->onSelect = [this](const ChordVoicingCandidate& c) { selectCandidate(c); };
    grid_->onAudition = [this](const ChordVoicingCandidate& c) { auditionCandidate(c); };
    scroll_->setWidget(grid_);
    grid_->setAutoFillBackground(false); // setWidget turned it on
    column->addWidget(scroll_);
    emptyMessage_ = new EmptyVoicingMessage(this);
    column->addWidget(emptyMessage_);

    column->addWidget(new Divider(this));

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addWidget(new ChipLabel(textChip(QStringLiteral("🔊 で試聴比較 ／ カードをクリックで切替"),
                                             systemFont(10), colors::secondaryLabel()),
                                    this));
    footer->addStretch(1);
    struct FooterEntry {
        const std::function<void()>* action;
        QString title;
        const char* symbol;
        QColor fill;
        QColor label;
    };
    // The entries point into actions_, a member that lives as long as this view, so the button
    // lambdas can call through those pointers later. An entry whose action is empty gets no
    // button.
    const FooterEntry entries[] = {
        {&actions_.onCopy, QStringLiteral("コピー"), "doc.on.clipboard", colors::white(0.1), colors::primaryLabel()},
        {&actions_.onInsertAtHead, QStringLiteral("先頭に挿入"), "arrow.left.to.line.compact", colors::white(0.1),
         colors::primaryLabel()},
        {&actions_.onAppendToEnd, QStringLiteral("末尾に追加"), "plus.circle", colors::orange(0.25), colors::orange()},
    };
    for (const FooterEntry& entry : entries) {
        if (!*entry.action)
            continue;
        Chip chip;
        chip.label.color = entry.label;
        chip.label.spacing = 4;
        chip.label.parts = {LabelPart::makeSymbol(entry.symbol, 10.5),
                            LabelPart::makeText(entry.title, systemFont(10.5, FontWeight::semibold))};
        chip.style.paddingH = 8;
        chip.style.paddingV = 4;
        chip.style.cornerRadius = 5;
        chip.style.fill = entry.fill;
        auto* button = new ChipButton(chip, this);
        // Each footer button runs its action and then closes the popover.
        connect(button, &QAbstractButton::clicked, this, [this, action = entry.action] {
            (*action)();
            closeFromContent();
        });
        footer->addWidget(button);
        footerButtons_.push_back(button);
    }
    column->addLayout(footer);

    // rebuild runs once straight away, so the content matches the state before the first change
    // arrives.
    subscriptions_ = observeAll([this] { rebuild(); }, state_.targetBaseName, state_.targetNotesSubtitle,
                                state_.currentFrets, state_.candidates, state_.filterMode,
                                state_.auditioningCandidateId);
    rebuild();
}

void ChordVoicingPopoverContentView::rebuild()
{
    const auto& candidates = state_.candidates.get();
    const VoicingPopoverSummary summary = voicingPopoverSummary(candidates, state_.currentFrets.get());

    // The title is allowed 380 pixels and may shrink to 78 % before it is elided.
    title_->setChip(textChip(QStringLiteral("「%1」の押さえ方候補").arg(toQString(state_.targetBaseName.get())),
                             systemFont(13.5, FontWeight::bold), Qt::white, 380, 0.78));
    count_->setChip(badgeChip(QStringLiteral("%1件").arg(summary.total),
                              systemFont(10.5, FontWeight::bold, FontDesign::monospaced), colors::orange(),
                              colors::orange(0.18), 4, 6, 1.5));
    const std::string& notes = state_.targetNotesSubtitle.get();
    subtitle_->setChip(textChip(notes.empty() ? QStringLiteral("開放弦を除いて4フレット以内のフォーム（クリックで選択・適用）")
                                              : toQString(notes) + QStringLiteral(" ／ 開放弦を除いて4フレット以内"),
                                systemFont(10), colors::secondaryLabel(), 440, 0.8));

    filterRow_->setVisible(summary.showsFilterRow);
    for (auto& [mode, chip] : filterChips_) {
        // A filter chip shows the count for its own mode: all candidates, those with an open
        // string, or the closed ones.
        const int count = mode == VoicingFilterMode::all        ? summary.total
                        : mode == VoicingFilterMode::withOpen ? summary.openCount
                                                              : summary.closedCount;
        const bool selected = mode == state_.filterMode.get();
        chip->setChip(badgeChip(QStringLiteral("%1 (%2)").arg(toQString(storedText(mode))).arg(count),
                                systemFont(10, selected ? FontWeight::bold : FontWeight::medium),
                                selected ? QColor(Qt::white) : colors::secondaryLabel(),
                                selected ? colors::orange(0.85) : colors::white(0.08), 5, 8, 3.5));
    }

    currentNote_->setVisible(!summary.currentVoicingNote.isEmpty());
    if (!summary.currentVoicingNote.isEmpty()) {
        Chip note;
        note.label.spacing = 6;
        note.label.color = colors::cyan(0.9);
        note.label.parts = {LabelPart::makeSymbol("info.circle.fill", 10).inColor(colors::cyan()),
                            LabelPart::makeText(summary.currentVoicingNote, systemFont(10))};
        note.style.paddingH = 8;
        note.style.paddingV = 4;
        note.style.cornerRadius = 5;
        note.style.fill = colors::cyan(0.1);
        currentNote_->setChip(note);
    }

    // filteredCandidates applies the current filter mode. When it returns nothing, the empty
    // message replaces the scroll area.
    auto shown = state_.filteredCandidates();
    const bool empty = shown.empty();
    grid_->setCards(std::move(shown), state_.currentFrets.get(), state_.auditioningCandidateId.get());
    scroll_->setVisible(!empty);
    emptyMessage_->setVisible(empty);
    // Up to maxGridHeight the scroll area is exactly as tall as the grid. Beyond that the grid
    // scrolls.
    scroll_->setFixedHeight(std::min(maxGridHeight, grid_->sizeHint().height()));

    // The layout is activated before adjustSize so the size hint reflects the visibility changes
    // just made.
    if (auto* column = layout())
        column->activate();
    adjustSize();
    // window() is this view itself until it is placed in a popover, so the host is resized only
    // when it really is a Popover.
    if (QWidget* host = window(); host != this && qobject_cast<Popover*>(host))
        host->adjustSize();
}

void ChordVoicingPopoverContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), Popover::cornerRadius, Popover::cornerRadius);
    // The background uses the Popover's corner radius, so the content fills the popover's rounded
    // shape.
    painter.fillPath(shape, colors::srgb(0.12, 0.12, 0.15));
}

QString ChordVoicingPopoverContentView::titleText() const
{
    return title_->text();
}

QString ChordVoicingPopoverContentView::countText() const
{
    return count_->text();
}

QString ChordVoicingPopoverContentView::subtitleText() const
{
    return subtitle_->text();
}

QStringList ChordVoicingPopoverContentView::filterChipTexts() const
{
    QStringList texts;
    // A hidden filter row gives an empty list, matching what the user can see.
    if (filterRow_->isHidden())
        return texts;
    for (const auto& [mode, chip] : filterChips_)
        texts << chip->text();
    return texts;
}

ChipButton* ChordVoicingPopoverContentView::filterChip(VoicingFilterMode mode) const
{
    for (const auto& [m, chip] : filterChips_)
        if (m == mode)
            return chip;
    return nullptr;
}

QString ChordVoicingPopoverContentView::currentVoicingNote() const
{
    return currentNote_->isHidden() ? QString() : currentNote_->text();
}

bool ChordVoicingPopoverContentView::showsEmptyMessage() const
{
    return !emptyMessage_->isHidden();
}

void ChordVoicingPopoverContentView::closeFromContent()
{
    // Closing also clears the audition mark, so no card stays highlighted.
    state_.isPresented.set(false);
    state_.auditioningCandidateId.set(std::nullopt);
}

void ChordVoicingPopoverContentView::selectCandidate(const ChordVoicingCandidate& candidate)
{
    // The popover closes even when no select action is set.
    if (actions_.onSelect)
        actions_.onSelect(candidate);
    closeFromContent();
}

void ChordVoicingPopoverContentView::auditionCandidate(const ChordVoicingCandidate& candidate)
{
    // The card is marked before the strum starts. Without a MIDI manager the mark still shows, but
    // nothing sounds.
    state_.auditioningCandidateId.set(candidate.id);
    if (midi_)
        midi_->strum(candidate.frets, auditionChannel_, auditionPort_, auditionSpeedMs, track0);
    // The timer is tied to this view, so it cannot fire after the view is destroyed. It clears the
    // mark only if the same candidate is still marked, so an older timer cannot clear a newer
    // audition's mark.
    QTimer::singleShot(auditionMarkMs, this, [this, id = candidate.id] {
        if (state_.auditioningCandidateId.get() == id)
            state_.auditioningCandidateId.set(std::nullopt);
    });
}

} // namespace quillaro
