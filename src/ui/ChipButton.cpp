/*
 * Builds and paints chips: a label row on a rounded, optionally gradient-filled and outlined shape
 * with an optional soft glow. Free functions make chips (badges, full-width menu chips), measure
 * them, cut their first text to a width and paint them; ChipButton wraps one chip as a clickable
 * button. The button shows its glow through a drop-shadow effect, because painting stops at the
 * widget's edge, and keeps the resting chip as a cached picture that setChip and setSqueezable
 * invalidate. When squeezable, each paint and the minimum size hint pass the chip through
 * chipFittedToWidth first.
 */
#include "ui/ChipButton.h"

#include "ui/FittedText.h"
#include "ui/SymbolIcons.h"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace quillaro {

namespace {

constexpr double pressedOpacity = 0.7;
constexpr int glowLayers = 6;

// The radius is limited to half the shorter side, so a 40×10 rect asked for radius 8 gets 5; a
// negative radius, as an outline inset can give, becomes 0.
QPainterPath roundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return path;
}

// A soft shadow: rings of decreasing opacity around the chip's shape.
void paintGlow(QPainter& painter, const ChipStyle& style, const QRectF& rect)
{
    if (style.glow.alpha() == 0 || !(style.glowRadius > 0))
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    // Draws six rings, outermost first: with glowRadius 12 the spreads are 12, 10, 8, 6, 4, 2.
    // Each ring gets one sixth of the glow's alpha, so overlaps build opacity toward the chip, and
    // the corner radius grows with the spread to keep the rings concentric.
    for (int i = glowLayers; i >= 1; --i) {
        const double spread = style.glowRadius * i / glowLayers;
        QColor layer = style.glow;
        layer.setAlphaF(style.glow.alphaF() / glowLayers);
        painter.setBrush(layer);
        painter.drawPath(roundedPath(rect.translated(style.glowOffset).adjusted(-spread, -spread, spread, spread),
                                     style.cornerRadius + spread));
    }
    painter.restore();
}

} // namespace

Chip badgeChip(QString text, QFont font, QColor foreground, QColor fill, double cornerRadius, double paddingH,
               double paddingV)
{
    Chip chip;
    chip.label.parts.push_back(LabelPart::makeText(std::move(text), std::move(font)));
    chip.label.color = foreground;
    chip.style.fill = fill;
    chip.style.cornerRadius = cornerRadius;
    chip.style.paddingH = paddingH;
    chip.style.paddingV = paddingV;
    return chip;
}

QSizeF chipSize(const Chip& chip)
{
    const QSizeF label = labelRowSize(chip.label);
    const ChipStyle& s = chip.style;
    return {s.fixedWidth > 0 ? s.fixedWidth : label.width() + 2 * s.paddingH,
            s.fixedHeight > 0 ? s.fixedHeight : label.height() + 2 * s.paddingV};
}

// Only the first text part is cut, by the full excess. Example: natural width 120 at width 80
// gives excess 40, so a part shown 90 wide is limited to 50. At width 0 the excess is the whole
// width and the part shrinks to the ellipsis alone.
Chip chipFittedToWidth(Chip chip, double width)
{
    const double excess = chipSize(chip).width() - width;
    if (!(excess > 0))
        return chip;
    for (LabelPart& part : chip.label.parts) {
        if (part.kind != LabelPart::Kind::text)
            continue;
        const double shown = fitText(part.text, part.font, part.maxWidth, part.minimumScale, part.elide).width;
        // The floor for the cut: the ellipsis width rounded up plus half a point, so the part
        // never becomes narrower than its ellipsis.
        const double ellipsis = std::ceil(textWidth(QStringLiteral("…"), part.font)) + 0.5;
        // ElideNone would clip instead of cutting, so it is replaced by ElideRight; other elide
        // modes are kept.
        part.limited(std::max(ellipsis, shown - excess),
                     part.elide == Qt::ElideNone ? Qt::ElideRight : part.elide, part.minimumScale);
        break;
    }
    return chip;
}

QSize chipSizeHint(const Chip& chip)
{
    const QSizeF size = chipSize(chip);
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

namespace {

// Everything but the glow.
void paintChipBody(QPainter& painter, const Chip& chip, const QRectF& rect)
{
    const ChipStyle& s = chip.style;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    const QPainterPath shape = roundedPath(rect, s.cornerRadius);
    // With fillBottom set, the gradient runs top-left to bottom-left (vertical) or to bottom-right
    // when diagonalFill; otherwise a plain fill, skipped when fully transparent.
    if (s.fillBottom) {
        QLinearGradient gradient(rect.topLeft(), s.diagonalFill ? rect.bottomRight() : rect.bottomLeft());
        gradient.setColorAt(0, s.fill);
        gradient.setColorAt(1, *s.fillBottom);
        painter.fillPath(shape, gradient);
    } else if (s.fill.alpha() > 0) {
        painter.fillPath(shape, s.fill);
    }
    // Only the horizontal padding is removed from the label's rect.
    paintLabelRow(painter, chip.label, rect.adjusted(s.paddingH, 0, -s.paddingH, 0));
    // The outline is stroked after the label, inset by half its width so the stroke stays inside
    // the rect: width 2 gives inset 1 and corner radius 6 becomes 5.
    if (s.outlineWidth > 0 && s.outline.alpha() > 0) {
        const double inset = s.outlineWidth / 2;
        painter.setPen(QPen(s.outline, s.outlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedPath(rect.adjusted(inset, inset, -inset, -inset), s.cornerRadius - inset));
    }
    painter.restore();
}

} // namespace

Chip menuChipFillingWidth(LabelPart leading, const QString& text, const QFont& font, QColor color,
                          LabelPart trailing, ChipStyle style, double spacing, double minimumGap)
{
    Chip chip;
    // With no fixed width, inner is negative and textRoom clamps to 0. Example: fixedWidth 160,
    // paddingH 6 gives inner 148; with symbol boxes totalling 24, spacing 4 and gap 2, textRoom is
    // 118.
    const double inner = style.fixedWidth - 2 * style.paddingH;
    const double symbols = symbolBoxSide(leading.size) + symbolBoxSide(trailing.size);
    const double textRoom = std::max(0.0, inner - symbols - spacing - minimumGap);
    const double shown = std::min(textWidth(text, font), textRoom);
    chip.label.spacing = spacing;
    chip.label.color = color;
    // The trailing part gets the room left after the symbols, one spacing and the shown text: a
    // text 80 wide in the example leaves 148 − 24 − 4 − 80 = 40.
    chip.label.parts = {std::move(leading), LabelPart::makeText(text, font).limited(textRoom),
                        std::move(trailing.after(inner - symbols - spacing - shown))};
    chip.style = std::move(style);
    return chip;
}

void paintChip(QPainter& painter, const Chip& chip, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The glow runs in its own save/restore so its pen and brush do not leak into the body.
    paintGlow(painter, chip.style, rect);
    painter.restore();
    paintChipBody(painter, chip, rect);
}

ChipButton::ChipButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // The menu is built anew on each click and opens at the button's bottom-left corner in global
    // coordinates; without a builder a click does nothing here.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (menuBuilder_)
            popUpMenu(menuBuilder_(), mapToGlobal(QPoint(0, height())), this);
    });
}

ChipButton::ChipButton(Chip chip, QWidget* parent) : ChipButton(parent)
{
    setChip(std::move(chip));
}

void ChipButton::setChip(Chip chip)
{
    chip_ = std::move(chip);
    // A widget cannot paint outside its rectangle; a shadow effect can.
    const ChipStyle& s = chip_.style;
    // An existing drop-shadow effect is reused; any other effect kind fails the cast and is
    // replaced. Blur radius is twice glowRadius, and a chip without glow removes the effect.
    if (s.glow.alpha() > 0 && s.glowRadius > 0) {
        auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsDropShadowEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setColor(s.glow);
        effect->setBlurRadius(2 * s.glowRadius);
        effect->setOffset(s.glowOffset);
    } else if (graphicsEffect()) {
        setGraphicsEffect(nullptr);
    }
    // The button's text carries the label's joined texts; geometry and the cached picture are
    // refreshed because the size and look depend on the chip.
    setText(labelRowText(chip_.label));
    updateGeometry();
    picture_.invalidate();
    update();
}

void ChipButton::setMenuBuilder(MenuBuilder builder)
{
    menuBuilder_ = std::move(builder);
}

void ChipButton::setSqueezable(bool squeezable)
{
    squeezable_ = squeezable;
    // A Maximum horizontal policy lets layouts shrink the button below its size hint, down to
    // minimumSizeHint; turning squeezing off leaves the policy as it was.
    if (squeezable)
        setSizePolicy(QSizePolicy::Maximum, sizePolicy().verticalPolicy());
    updateGeometry();
    picture_.invalidate();
    update();
}

QSize ChipButton::sizeHint() const
{
    return chipSizeHint(chip_);
}

Chip ChipButton::shownChip() const
{
    return squeezable_ ? chipFittedToWidth(chip_, width()) : chip_;
}

QSize ChipButton::minimumSizeHint() const
{
    // Fitting to width 0 cuts the first text down to its ellipsis, the narrowest the chip can
    // paint.
    return squeezable_ ? chipSizeHint(chipFittedToWidth(chip_, 0)) : sizeHint();
}

void ChipButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The glow is the shadow effect. The resting chip is kept as a picture:
    // chips sit in the timeline's cells, which repaint on every scroll frame.
    const Chip shown = shownChip();
    // A pressed chip is drawn directly at 0.7 opacity, bypassing the cached picture, which holds
    // only the resting look.
    if (isDown()) {
        painter.setOpacity(pressedOpacity);
        paintChipBody(painter, shown, QRectF(rect()));
        return;
    }
    picture_.paint(painter, size(), Qt::transparent,
                   [this, &shown](QPainter& p) { paintChipBody(p, shown, QRectF(rect())); });
}

} // namespace quillaro
