#pragma once

// Chips and badges: a label row on a tinted rounded rectangle, optionally
// outlined and glowing, painted by the kit instead of a platform bezel.
// ChipButton is the clickable widget; paintChip() draws the same chip inside
// painted cells.

#include <QAbstractButton>
#include <QColor>
#include <QPointF>
#include <optional>

#include "ui/LabelRow.h"
#include "ui/PaintSupport.h"
#include "ui/MenuItem.h"

namespace quillaro {

struct ChipStyle {
    double paddingH = 6;
    double paddingV = 3;
    double cornerRadius = 6;
    QColor fill = Qt::transparent;
    std::optional<QColor> fillBottom; // vertical gradient from `fill` at the top
    bool diagonalFill = false;        // the gradient runs from top-left to bottom-right instead
    QColor outline = Qt::transparent;
    double outlineWidth = 0;
    QColor glow = Qt::transparent;    // a soft shadow around the chip
    double glowRadius = 0;
    QPointF glowOffset;
    double fixedWidth = 0;            // 0: natural width
    double fixedHeight = 0;           // 0: natural height
};

struct Chip {
    LabelRow label;
    ChipStyle style;
};

// A badge: one line of text on a filled rounded rectangle.
Chip badgeChip(QString text, QFont font, QColor foreground, QColor fill, double cornerRadius,
               double paddingH, double paddingV);

// A menu chip as wide as the style's fixed width: the leading symbol, the
// text in `color` cut to the room left, and the trailing symbol (the chevron)
// at the right end, at least `minimumGap` after the text.
Chip menuChipFillingWidth(LabelPart leading, const QString& text, const QFont& font, QColor color,
                          LabelPart trailing, ChipStyle style, double spacing = 4, double minimumGap = 2);

// The chip cut to `width` where it is wider: its first text loses its end to
// an ellipsis, down to the ellipsis alone; the rest stays whole.
Chip chipFittedToWidth(Chip chip, double width);

QSizeF chipSize(const Chip& chip);
// chipSize rounded up to whole points, for size hints.
QSize chipSizeHint(const Chip& chip);
void paintChip(QPainter& painter, const Chip& chip, const QRectF& rect);

class ChipButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChipButton(QWidget* parent = nullptr);
    ChipButton(Chip chip, QWidget* parent = nullptr);

    const Chip& chip() const { return chip_; }
    void setChip(Chip chip);

    // Each click pops up the built menu below the chip.
    void setMenuBuilder(MenuBuilder builder);
    // Narrower than its natural width, the chip cuts its first text
    // (chipFittedToWidth) instead of being clipped.
    void setSqueezable(bool squeezable);
    // The chip as painted at the button's width.
    Chip shownChip() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Chip chip_;
    MenuBuilder menuBuilder_;
    KeptPicture picture_;
    bool squeezable_ = false;
};

} // namespace quillaro
