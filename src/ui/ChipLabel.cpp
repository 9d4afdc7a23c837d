/*
 * A display-only chip widget: mouse events pass through to whatever lies beneath, and it keeps a
 * fixed size unless made squeezable, when it may narrow and paint its first text cut by
 * chipFittedToWidth. It has no cached picture or shadow effect; paintChip draws any glow inside
 * the widget's own rectangle.
 */
#include "ui/ChipLabel.h"

#include <QPainter>

namespace quillaro {

ChipLabel::ChipLabel(Chip chip, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setChip(std::move(chip));
}

void ChipLabel::setChip(Chip chip)
{
    chip_ = std::move(chip);
    updateGeometry();
    update();
}

QString ChipLabel::text() const
{
    return labelRowText(chip_.label);
}

void ChipLabel::setSqueezable(bool squeezable)
{
    squeezable_ = squeezable;
    // Maximum lets the layout give less width than the hint, down to minimumSizeHint; the vertical
    // policy stays Fixed either way.
    setSizePolicy(squeezable ? QSizePolicy::Maximum : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

Chip ChipLabel::shownChip() const
{
    return squeezable_ ? chipFittedToWidth(chip_, width()) : chip_;
}

QSize ChipLabel::sizeHint() const
{
    return chipSizeHint(chip_);
}

QSize ChipLabel::minimumSizeHint() const
{
    return squeezable_ ? chipSizeHint(chipFittedToWidth(chip_, 0)) : sizeHint();
}

void ChipLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Chip chip = shownChip();
    const QSizeF size = chipSize(chip);
    // Natural size, centred vertically and at the leading edge of a larger rectangle.
    paintChip(painter, chip, QRectF(0, (height() - size.height()) / 2, std::min<double>(size.width(), width()),
                                    size.height()));
}

} // namespace quillaro
