/*
 * Shows a measure's base fret as a number between an up and a down chevron, and lets it be stepped
 * by one or typed in. Every change goes to TimelineModel::setMeasureBaseFret for blockIdx_; the
 * view's own number changes only when setBaseFret is called. Clicking the number lays a
 * FretTextField over it, whose text is parsed by baseFretFromText; committing or cancelling
 * removes the field again.
 */
#include "ui/cells/BaseFretControlView.h"

#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/Fonts.h"
#include "ui/FretTextField.h"
#include "ui/Palette.h"

#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace quillaro {

namespace {

constexpr double buttonWidth = 12;
constexpr double rowHeight = 20;
constexpr double fieldHeight = 18;
constexpr double fieldFontSize = 11;

// Width left for the number between the two 12-wide chevrons, with 2 more to spare, never under
// 16; for example, width 60 gives 34.
double numberWidth(double width)
{
    return std::max(width - 26, 16.0);
}

// Disabled chevrons are drawn dim; the fixed size keeps each chevron 12 by 20.
Chip chevronChip(const char* symbol, bool enabled)
{
    Chip chip;
    chip.label.parts.push_back(LabelPart::makeSymbol(symbol, 8.5));
    chip.label.color = enabled ? colors::cyan() : colors::secondaryLabel(0.3);
    chip.style.paddingH = 0;
    chip.style.paddingV = 0;
    chip.style.fixedWidth = buttonWidth;
    chip.style.fixedHeight = rowHeight;
    chip.style.fill = colors::white(0.06);
    chip.style.cornerRadius = 0;
    return chip;
}

Chip numberChip(int baseFret, double width)
{
    Chip chip;
    chip.label.parts.push_back(LabelPart::makeText(QString::number(baseFret),
                                                   systemFont(11, FontWeight::black, FontDesign::monospaced)));
    chip.label.color = colors::white();
    chip.style.paddingH = 0;
    chip.style.paddingV = 0;
    chip.style.fixedWidth = numberWidth(width);
    chip.style.fixedHeight = rowHeight;
    chip.style.cornerRadius = 0;
    return chip;
}

} // namespace

// Full-width input goes through halfWidthText, and the trimmed text is used when that returns
// nothing. Only an optional sign followed by digits is accepted; a value too large for qlonglong
// fails toLongLong and gives nullopt, while any other number is clamped to the base-fret range.
std::optional<int> baseFretFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    QString ascii = halfWidthText(trimmed);
    if (ascii.isEmpty())
        ascii = trimmed;
    // Anchored at both ends, so 12a or 1 2 does not match.
    static const QRegularExpression integer(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!integer.match(ascii).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = ascii.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return int(std::clamp<qlonglong>(value, BaseFretControlView::lowestBaseFret, BaseFretControlView::highestBaseFret));
}

BaseFretControlView::BaseFretControlView(TimelineModel& timeline, std::int64_t blockIdx, int baseFret, double width,
                                         QWidget* parent)
    : QWidget(parent), timeline_(timeline), blockIdx_(blockIdx), baseFret_(baseFret), width_(width)
{
    up_ = new ChipButton(this);
    up_->setToolTip(QStringLiteral("フレット番号を +1 上げる"));
    connect(up_, &QAbstractButton::clicked, this, [this] { step(+1); });

    number_ = new ChipButton(this);
    number_->setToolTip(QStringLiteral("クリックして数字を直接入力（自動で半角英数／Returnで確定）"));
    connect(number_, &QAbstractButton::clicked, this, [this] { beginEditing(); });

    down_ = new ChipButton(this);
    down_->setToolTip(QStringLiteral("フレット番号を -1 下げる"));
    connect(down_, &QAbstractButton::clicked, this, [this] { step(-1); });

    // The control row is centred both ways; when the view is narrower than the row, the row starts
    // at the left edge.
    resize(int(width_), int(height));
    const double rowWidth = 2 * buttonWidth + numberWidth(width_);
    const double left = std::max((width_ - rowWidth) / 2, 0.0);
    const double top = (height - rowHeight) / 2;
    up_->setGeometry(int(left), int(top), int(buttonWidth), int(rowHeight));
    number_->setGeometry(int(left + buttonWidth), int(top), int(numberWidth(width_)), int(rowHeight));
    down_->setGeometry(int(left + buttonWidth + numberWidth(width_)), int(top), int(buttonWidth), int(rowHeight));
    refresh();
}

QSize BaseFretControlView::sizeHint() const
{
    return {int(width_), int(height)};
}

void BaseFretControlView::setBaseFret(int baseFret)
{
    if (baseFret == baseFret_)
        return;
    baseFret_ = baseFret;
    refresh();
}

void BaseFretControlView::refresh()
{
    // Fixed limits: up is enabled while the fret is at most 19, down while it is at least 2.
    const bool canRaise = baseFret_ <= 19;
    const bool canLower = baseFret_ >= 2;
    up_->setChip(chevronChip("chevron.up", canRaise));
    up_->setEnabled(canRaise);
    down_->setChip(chevronChip("chevron.down", canLower));
    down_->setEnabled(canLower);
    number_->setChip(numberChip(baseFret_, width_));
    update();
}

void BaseFretControlView::beginEditing()
{
    // Clicking the number again while editing keeps the open field.
    if (field_)
        return;
    field_ = new FretTextField(QString::number(baseFret_), fieldFontSize, this);
    const QRect slot = number_->geometry();
    // Placed in the number's slot and centred in the 20-high row: (20 − 18) / 2 = 1 point down.
    field_->setGeometry(slot.x(), slot.y() + int((rowHeight - fieldHeight) / 2), slot.width(), int(fieldHeight));
    field_->setOnCommit([this](const QString& text) { commitText(text); });
    field_->setOnCancel([this] { endEditing(); });
    number_->hide();
    field_->show();
    update();
}

void BaseFretControlView::commitText(const QString& text)
{
    // Unparsable or unchanged text writes nothing; the field closes either way.
    if (const auto value = baseFretFromText(text); value && *value != baseFret_)
        timeline_.setMeasureBaseFret(blockIdx_, *value);
    endEditing();
}

void BaseFretControlView::endEditing()
{
    if (!field_)
        return;
    // field_ is cleared before hiding, so a nested call during closing returns early; deleteLater
    // keeps the field alive until control leaves its own callback.
    FretTextField* field = std::exchange(field_, nullptr);
    field->hide();
    field->deleteLater();
    number_->show();
    update();
}

void BaseFretControlView::step(int delta)
{
    // Read before the edit finishes, so the step starts from the number shown at the click.
    const int shown = baseFret_;
    // Ends a running edit first: the typed text is committed like a loss of focus.
    if (FretTextField* field = field_)
        field->finishEditing();
    // Returns at once if the commit has already closed the field.
    endEditing();
    // Lowering is skipped at lowestBaseFret; a raise is always passed to the timeline.
    if (delta > 0 || shown > lowestBaseFret)
        timeline_.setMeasureBaseFret(blockIdx_, shown + delta);
}

void BaseFretControlView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box spans the width minus 1 point on each side; its 1.2 outline is inset by 0.6 so it
    // stays on the fill, and it turns cyan while editing.
    const QRectF row((width_ - (width_ - 2)) / 2, (height - rowHeight) / 2, width_ - 2, rowHeight);
    painter.fillRect(row, colors::black(0.65));
    painter.setPen(QPen(isEditing() ? colors::cyan() : colors::white(), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(row.adjusted(0.6, 0.6, -0.6, -0.6));
    // A 1-wide separator line along the right edge, at full height.
    painter.fillRect(QRectF(width_ - 1, 0, 1, height), colors::white(0.3));
}

} // namespace quillaro
