/*
 * Builds the window's bottom row. SwitchToggle paints its own pill switch. StatusChip draws the
 * chip that statusChipFor builds from its kind, cutting the text to its width. StatusLine pushes
 * the switch and slider into the MIDIManager's published values and subscribes back, so showAudio
 * and showStatus redraw from the model, with signals blocked so the redraw does not feed back into
 * the model. Server messages become the timeline's status message unless the start message is
 * being kept.
 */
#include "ui/StatusLine.h"

#include "audio/MIDIManager.h"
#include "core/UnicodeText.h"
#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/Fonts.h"
#include "ui/LabelRowView.h"
#include "ui/Palette.h"
#include "ui/SymbolIcons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace quillaro {

namespace {

constexpr double switchWidth = 26;
constexpr double switchHeight = 15;
constexpr double switchGap = 6;
// The slider works in whole steps: a value v stands for volume v / 1000, so 250 is 0.25.
constexpr int sliderSteps = 1000;

QFont switchFont()
{
    return systemFont(11, FontWeight::medium);
}

// Characters of a message drawn in the chip; the tooltip holds up to
// maxTooltipCharacters.
constexpr std::size_t maxChipCharacters = 300;
constexpr std::size_t maxTooltipCharacters = 20000;

// A kind's mark symbol, a colour function taking an opacity, and the opacity used for the chip's
// fill.
struct StatusLook {
    const char* symbol;
    QColor (*tint)(double opacity);
    double fillOpacity;
};

StatusLook statusLookOf(StatusKind kind)
{
    switch (kind) {
    case StatusKind::error: return {"xmark.circle.fill", colors::orange, 0.16};
    case StatusKind::warning: return {"exclamationmark.triangle.fill", colors::yellow, 0.14};
    case StatusKind::success: break;
    }
    // Success breaks out to this shared return, which also covers any value outside the
    // enumeration.
    return {"checkmark.circle.fill", colors::cyan, 0.12};
}

// The openings of the start's word that it reached no server (yet).
constexpr const char* noServerFound = "JACKサーバーが見つかりません";
constexpr const char* noServerAnswer = "JACKサーバーが応答しません";

// Only these two openings are dropped while the start message is kept; the message that the server
// stopped still replaces it.
bool tellsOfNoServerYet(const std::string& message)
{
    return message.starts_with(noServerFound) || message.starts_with(noServerAnswer);
}

Chip statusChipFor(const QString& message)
{
    // The text takes the tint at full opacity and the fill the same tint at the kind's opacity,
    // for example 0.16 for an error.
    const StatusLook look = statusLookOf(statusKindOf(message.toStdString()));
    Chip chip;
    chip.label.spacing = 5;
    chip.label.color = look.tint(1);
    chip.label.parts.push_back(LabelPart::makeSymbol(look.symbol, 11));
    chip.label.parts.push_back(LabelPart::makeText(message, systemFont(11, FontWeight::medium)));
    chip.style.paddingH = 8;
    chip.style.paddingV = 3;
    chip.style.cornerRadius = 5;
    chip.style.fill = look.tint(look.fillOpacity);
    return chip;
}

} // namespace

// ---- SwitchToggle ----

SwitchToggle::SwitchToggle(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize SwitchToggle::sizeHint() const
{
    const QFontMetricsF metrics(switchFont());
    const double width = metrics.horizontalAdvance(text()) + switchGap + switchWidth;
    // Width is the text's advance plus 6 plus 26; height is the larger of the line height and 15;
    // both are rounded up.
    return QSize(int(std::ceil(width)), int(std::ceil(std::max(metrics.height(), switchHeight))));
}

void SwitchToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(switchFont());
    painter.setPen(colors::primaryLabel());
    const QRectF area(rect());
    // The text gets whatever width the gap and the pill leave, so a narrower widget clips the text
    // rather than the switch.
    const QRectF textArea(0, 0, area.width() - switchGap - switchWidth, area.height());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text());

    const QRectF pill(area.right() - switchWidth, area.center().y() - switchHeight / 2, switchWidth, switchHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? colors::green() : colors::white(0.2));
    painter.drawRoundedRect(pill, switchHeight / 2, switchHeight / 2);
    const double knob = switchHeight - 3;
    // The knob is 12 across and inset by 1.5, so on a pill running from 0 to 26 it sits at 1.5
    // when off and at 12.5 when on.
    const double knobX = isChecked() ? pill.right() - 1.5 - knob : pill.left() + 1.5;
    // Dimmed while the button is held down.
    painter.setBrush(isDown() ? colors::white(0.8) : colors::white());
    painter.drawEllipse(QRectF(knobX, pill.top() + 1.5, knob, knob));
}

// ---- StatusChip ----

StatusChip::StatusChip(QWidget* parent) : QWidget(parent)
{
    // Maximum lets the layout shrink the chip below its hint but never widen it, which is what
    // makes the paint-time cut and the tooltip check needed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusChip::setMessage(const QString& message, const QString& whole)
{
    message_ = message;
    whole_ = whole;
    // The size hint depends on the message, so the layout must ask for it again.
    updateGeometry();
    updateToolTip();
    update();
}

QSize StatusChip::sizeHint() const
{
    return chipSizeHint(statusChipFor(message_));
}

void StatusChip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Whether the text is cut depends on the width, so the tooltip is rechecked on each resize.
    updateToolTip();
}

void StatusChip::updateToolTip()
{
    // Cut when the character cap already shortened the text, or when the widget is narrower than
    // the chip for the full shown text.
    const bool cut = message_ != whole_ || width() < chipSize(statusChipFor(message_)).width();
    setToolTip(cut ? whole_ : QString());
}

void StatusChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Chip chip = statusChipFor(message_);
    // A message longer than the room left is cut at its end.
    const double room = width() - 2 * chip.style.paddingH - symbolBoxSide(11) - chip.label.spacing;
    chip.label.parts.back().limited(std::max(room, 1.0));
    paintChip(painter, chip, QRectF(rect()));
}

// ---- StatusLine ----

StatusLine::StatusLine(TimelineModel& timeline, MIDIManager& midi, QWidget* parent)
    : QWidget(parent), timeline_(timeline), midi_(midi)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 5, 16, 5);
    row->setSpacing(18);

    auto* audioGroup = new QHBoxLayout;
    audioGroup->setSpacing(8);
    switch_ = new SwitchToggle(QString::fromUtf8(internalAudioTitle), this);
    audioGroup->addWidget(switch_);
    LabelRow icon;
    icon.color = colors::secondaryLabel();
    icon.parts.push_back(LabelPart::makeSymbol("speaker.wave.2.fill", 11));
    volumeIcon_ = new LabelRowView(icon, this);
    audioGroup->addWidget(volumeIcon_);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, sliderSteps);
    slider_->setFixedWidth(90);
    slider_->setFocusPolicy(Qt::NoFocus);
    audioGroup->addWidget(slider_);
    row->addLayout(audioGroup);

    chip_ = new StatusChip(this);
    row->addWidget(chip_);
    row->addStretch(1);

    LabelRow hint;
    hint.spacing = 6;
    hint.color = colors::secondaryLabel();
    hint.parts.push_back(LabelPart::makeSymbol("info.circle", 11).inColor(colors::cyan()));
    hint.parts.push_back(LabelPart::makeText(QString::fromUtf8(outputHint), systemFont(11)));
    hint_ = new LabelRowView(hint, this);
    hint_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(hint_);

    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        // The manager is asked only when the state differs. showAudio then re-reads the real
        // state, so a switch the manager refused springs back.
        if (midi_.internalAudioEnabled.get() != on)
            midi_.switchInternalAudio(on);
        // A sound that can't be heard leaves the switch off.
        showAudio();
    });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        const float volume = float(value) / sliderSteps;
        // A change under half a step is not written back. For example, a volume of 0.2504 shown as
        // 250 is not overwritten with 0.25 by the slider's own rounding.
        if (std::abs(midi_.masterVolume.get() - volume) > 0.5f / sliderSteps)
            midi_.masterVolume.set(volume);
    });
    subscriptions_ += midi_.internalAudioEnabled.subscribe([this](bool) { showAudio(); });
    subscriptions_ += midi_.masterVolume.subscribe([this](float) { showAudio(); });
    subscriptions_ += timeline_.statusMessage.subscribe([this](const std::string&) {
        // Any new status message ends the keeping of the start message.
        keepingStartMessage_ = false;
        showStatus();
    });
    // The hint tells of the virtual ports: only while they exist.
    subscriptions_ += midi_.isVirtualPortActive.subscribe([this](bool active) { hint_->setVisible(active); });
    hint_->setVisible(midi_.isVirtualPortActive.get());
    // The JACK server's loss and return are told here too.
    subscriptions_ += midi_.serverMessage.subscribe([this](const std::string& message) {
        // Empty server messages are ignored. Any other message set here also ends the keeping,
        // through the statusMessage subscription above.
        if (!message.empty() && !(keepingStartMessage_ && tellsOfNoServerYet(message)))
            timeline_.statusMessage.set(message);
    });
    // Fills the widgets from the current model before any change arrives.
    showAudio();
    showStatus();
}

void StatusLine::keepStartMessage()
{
    // Keeping is armed only when there is a start message to protect.
    keepingStartMessage_ = !timeline_.statusMessage.get().empty();
}

void StatusLine::showAudio()
{
    const bool on = midi_.internalAudioEnabled.get();
    // Without these blockers, setChecked and setValue would emit toggled and valueChanged back
    // into the manager.
    const QSignalBlocker blockSwitch(switch_);
    const QSignalBlocker blockSlider(slider_);
    switch_->setChecked(on);
    volumeIcon_->setVisible(on);
    slider_->setVisible(on);
    const float volume = midi_.masterVolume.get();
    // A NaN or infinite volume shows 0; any other value is clamped to 0–1 and rounded to a step,
    // so 0.3337 becomes 334.
    slider_->setValue(std::isfinite(volume) ? int(std::lround(std::clamp(volume, 0.0f, 1.0f) * sliderSteps)) : 0);
    switch_->update();
}

// The error words are searched anywhere and are checked first, so a message opening with a warning
// mark that contains one is still an error.
StatusKind statusKindOf(const std::string& message)
{
    // Every failure this program reports says "エラー" or "失敗".
    if (message.find("エラー") != std::string::npos || message.find("失敗") != std::string::npos)
        return StatusKind::error;
    // A warning is marked "⚠️", or tells that the JACK server is not there.
    for (const char* opening :
         {"⚠️", noServerAnswer, "JACKサーバーが停止しました", noServerFound})
        if (message.starts_with(opening))
            return StatusKind::warning;
    return StatusKind::success;
}

void StatusLine::showStatus()
{
    const std::string& message = timeline_.statusMessage.get();
    // The chip text is capped at 300 characters and the tooltip text at 20000, each through
    // cutWithEllipsis.
    chip_->setMessage(QString::fromStdString(unicode::cutWithEllipsis(message, maxChipCharacters)),
                      QString::fromStdString(unicode::cutWithEllipsis(message, maxTooltipCharacters)));
    // An empty message hides the chip entirely.
    chip_->setVisible(!message.empty());
}

void StatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), colors::statusBackground());
    painter.setPen(QPen(colors::white(0.06), 1));
    painter.setBrush(Qt::NoBrush);
    // The one-pixel outline is inset by half a pixel so it lands on pixel centres and stays crisp.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace quillaro
