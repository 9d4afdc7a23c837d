/*
 * Implements the toolbar tempo control and keeps the displayed number in step with the timeline's
 * published tempo. A subscription redraws the value chip whenever the tempo changes. Clicking the
 * chip swaps it for a text field inside the same slot. Committing or cancelling the field,
 * stepping or picking a preset all go through `endEntry`, which restores the chip. Typed text
 * passes through `tempoFromText` and buttons clamp to the tempo limits, so the model only receives
 * values within 40…260 from here.
 */
#include "ui/toolbar/BPMControlView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "model/TimelineModel.h"
#include "ui/Fonts.h"
#include "ui/FretTextField.h"
#include "ui/Palette.h"
#include "ui/toolbar/ToolbarChips.h"

namespace quillaro {

namespace {

constexpr double rowHeight = 34;
constexpr double valueWidth = 44;
constexpr double controlHeight = 24;

// strtod in the C locale, whatever the process's locale says about decimal points.
std::optional<double> parseWholeDouble(const QByteArray& bytes)
{
    // The C locale is created once per process; if creation fails every parse is rejected.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (bytes.isEmpty() || !cLocale)
        return std::nullopt;
    const char* begin = bytes.constData();
    // `strtod_l` would skip leading blanks on its own, so they are refused here to make the
    // whole-text rule strict.
    if (std::isspace(static_cast<unsigned char>(*begin)))
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(begin, &end, cLocale);
    // Any unparsed tail rejects the text, e.g. "120bpm" stops at 'b' and yields nothing, and an
    // embedded NUL also stops short of the byte count.
    if (end != begin + bytes.size())
        return std::nullopt;
    return value;
}

// The −1, +1 and preset buttons: one symbol on a small square.
Chip smallSymbolChip(const char* symbol, const QColor& foreground, const QColor& fill)
{
    return toolbarChip({LabelPart::makeSymbol(symbol, 9)}, 0, foreground,
                       {.fill = fill, .cornerRadius = 4, .paddingH = 0, .height = controlHeight, .width = 20});
}

// Paints the cyan outline around the entry field.
class ValueSlot : public QWidget {
public:
    using QWidget::QWidget;
    bool editing = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!editing)
            return;
        QPainter painter(this);
        paintRoundedPanel(painter, QRectF(rect()), 5, Qt::transparent, colors::cyan(), 1.2);
    }
};

} // namespace

long long BPMControlView::shownTempo(double bpm)
{
    if (!std::isfinite(bpm))
        return 0;
    // Clamping before `llround` keeps huge finite values inside the `long long` range; e.g. 119.5
    // shows as 120 and infinity or NaN shows as 0.
    return std::llround(std::clamp(bpm, -1e15, 1e15));
}

std::optional<double> BPMControlView::tempoFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QString halfWidth = halfWidthText(trimmed);
    // If the half-width conversion yields an empty string, the trimmed text itself is parsed
    // instead.
    const std::optional<double> x = parseWholeDouble((halfWidth.isEmpty() ? trimmed : halfWidth).toUtf8());
    if (!x)
        return std::nullopt;
    const double r = std::round(*x);
    // For example "72.6" rounds to 73 and stays, while "300" becomes 260 and "12" becomes 40.
    return std::fmax(std::fmin(r, highestTempo), lowestTempo);
}

BPMControlView::BPMControlView(TimelineModel& timeline, QWidget* parent) : QWidget(parent), timeline_(timeline)
{
    setObjectName("tempoControl");
    setFixedHeight(int(rowHeight));
    auto* row = makeRow(this, 4, 8);

    auto* caption = new QLabel(QStringLiteral("BPM"), this);
    caption->setFont(systemFont(11, FontWeight::bold));
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, colors::secondaryLabel());
    caption->setPalette(captionPalette);

    auto* minus = makeChipButton("tempoMinus", this);
    minus->setChip(smallSymbolChip("minus", colors::white(0.85), colors::white(0.08)));
    minus->setToolTip(QStringLiteral("テンポを -1 下げる"));
    connect(minus, &QAbstractButton::clicked, this, &BPMControlView::stepDown);

    // `valueSlot_` must be created as a `ValueSlot`, because `beginEntry` and `endEntry` cast it
    // back to that type to toggle its outline.
    valueSlot_ = new ValueSlot(this);
    valueSlot_->setFixedSize(int(valueWidth), int(controlHeight));
    auto* slotLayout = new QHBoxLayout(valueSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    valueButton_ = makeChipButton("tempoValue", valueSlot_);
    valueButton_->setToolTip(QStringLiteral("クリックしてテンポを直接入力（40〜260 BPM・自動で半角英数／Returnで確定）"));
    slotLayout->addWidget(valueButton_);
    connect(valueButton_, &QAbstractButton::clicked, this, &BPMControlView::beginEntry);

    auto* plus = makeChipButton("tempoPlus", this);
    plus->setChip(smallSymbolChip("plus", colors::white(0.85), colors::white(0.08)));
    plus->setToolTip(QStringLiteral("テンポを +1 上げる"));
    connect(plus, &QAbstractButton::clicked, this, &BPMControlView::stepUp);

    auto* presetsButton = makeChipButton("tempoPresets", this);
    presetsButton->setChip(smallSymbolChip("chevron.down", colors::secondaryLabel(), colors::white(0.06)));
    presetsButton->setToolTip(QStringLiteral("プリセットテンポから選択"));
    presetsButton->setMenuBuilder([this] { return presetMenuItems(); });

    addCentred(row, {caption, minus, valueSlot_, plus, presetsButton});

    // `bpmWatch_` holds the subscription for the widget's lifetime, so model changes from any
    // source redraw the value.
    bpmWatch_ = timeline_.bpm.subscribe([this](const double&) { refresh(); });
    refresh();
}

BPMControlView::~BPMControlView() = default;

void BPMControlView::refresh()
{
    const ChipLook look{.fill = colors::white(0.11), .outline = colors::white(0.18), .outlineWidth = 0.8,
                        .cornerRadius = 5, .paddingH = 0, .height = controlHeight, .width = valueWidth};
    const QString shown = QString::number(shownTempo(timeline_.bpm.get()));
    valueButton_->setChip(toolbarChip(
        {LabelPart::makeText(shown, systemFont(13, FontWeight::bold, FontDesign::monospaced))}, 0, colors::white(), look));
}

MenuItems BPMControlView::presetMenuItems()
{
    MenuItems items;
    const long long shown = shownTempo(timeline_.bpm.get());
    for (int tempo : presets) {
        MenuItem item = MenuItem::makeAction(QString::number(tempo) + QStringLiteral(" BPM"),
                                             [this, tempo] { choosePreset(tempo); });
        // The check goes on the preset equal to the rounded shown tempo, e.g. a tempo of 119.6
        // checks 120.
        if (tempo == shown)
            item.withSymbol("checkmark");
        items.push_back(std::move(item));
    }
    return items;
}

void BPMControlView::stepDown()
{
    // Closing an open entry first commits its typed text, so the step applies to that committed
    // value.
    endEntry();
    timeline_.bpm.set(std::max(timeline_.bpm.get() - 1, lowestTempo));
}

void BPMControlView::stepUp()
{
    endEntry();
    timeline_.bpm.set(std::min(timeline_.bpm.get() + 1, highestTempo));
}

void BPMControlView::choosePreset(int tempo)
{
    endEntry();
    timeline_.bpm.set(tempo);
}

void BPMControlView::beginEntry()
{
    // A second click while the field is open does nothing, keeping at most one field.
    if (field_)
        return;
    inputState_.isEditing.set(true);
    auto* field = new FretTextField(QString::number(shownTempo(timeline_.bpm.get())), 13, valueSlot_);
    field->setObjectName("tempoField");
    // The one-point inset keeps the field inside the cyan outline that `ValueSlot` paints around
    // the slot.
    field->setGeometry(1, 1, int(valueWidth) - 2, int(controlHeight) - 2); // inside the outline
    field->setOnCommit([this](const QString& text) { commitText(text); });
    field->setOnCancel([this] { endEntry(); });
    field_ = field;
    valueButton_->hide();
    static_cast<ValueSlot*>(valueSlot_)->editing = true;
    field->show();
    valueSlot_->update();
}

void BPMControlView::commitText(const QString& text)
{
    // Unparsable text leaves the tempo unchanged but still closes the entry.
    if (const std::optional<double> tempo = tempoFromText(text))
        timeline_.bpm.set(*tempo);
    endEntry();
}

void BPMControlView::endEntry()
{
    inputState_.isEditing.set(false);
    if (FretTextField* field = field_.data()) {
        // `field_` is cleared before `finishEditing`, because committing calls `commitText` and
        // thus `endEntry` again; the nested call then sees no field and does not delete it twice.
        field_ = nullptr;
        field->finishEditing(); // commits typed text that has not been reported yet
        field->hide();
        field->deleteLater();
    }
    static_cast<ValueSlot*>(valueSlot_)->editing = false;
    valueButton_->show();
    valueSlot_->update();
}

void BPMControlView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintRoundedPanel(painter, QRectF(rect()), 8, colors::white(0.05));
}

} // namespace quillaro
