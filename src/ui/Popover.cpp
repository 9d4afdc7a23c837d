/*
 * Shows a frameless popup panel with a rounded body and an arrow pointing at an anchor rectangle.
 * showForRect sizes the panel to its content, finds the anchor's screen and computes the placement
 * with placePopover. applyPlacement then puts the layout's arrow margin on the arrow's side, and
 * paintEvent draws from the same stored placement. Escape closes the popup, and every hide emits
 * closed.
 */
#include "ui/Popover.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/Palette.h"

namespace quillaro {

PopoverPlacement placePopover(const QRect& anchor, const QSize& size, const QRect& screen, bool preferAbove)
{
    const int width = size.width();
    const int height = size.height();
    const int centerX = anchor.left() + anchor.width() / 2;
    PopoverPlacement placement;

    // The first position is centred under the anchor.
    int x = centerX - width / 2;
    int y = anchor.top() + anchor.height();
    // Without a screen rectangle nothing is clamped and the popover stays below.
    if (!screen.isEmpty()) {
        const int screenRight = screen.left() + screen.width();
        const int screenBottom = screen.top() + screen.height();
        // When the popover is wider than the screen, the screen's left edge wins because max is
        // applied last. With a screen of 0…1000, a width of 200 and x 900, x becomes 800.
        x = std::max(screen.left(), std::min(x, screenRight - width));
        const bool fitsBelow = y + height <= screenBottom;
        const bool fitsAbove = anchor.top() - height >= screen.top();
        // The popover goes above when it fits there and is either preferred there or does not fit
        // below. When it fits on neither side, it is pushed up to end at the screen's bottom but
        // never above the screen's top.
        if (fitsAbove && (preferAbove || !fitsBelow)) {
            y = anchor.top() - height;
            placement.below = false;
        } else if (!fitsBelow) {
            y = std::max(screen.top(), screenBottom - height);
        }
    }
    placement.frame = QRect(x, y, width, height);

    const int margin = Popover::cornerRadius + Popover::arrowHalfWidth;
    const int tip = centerX - x;
    // The arrow's tip is kept at least one corner radius plus half the arrow's width from each
    // edge, so it never sits on a rounded corner. Popovers narrower than twice that margin centre
    // the arrow instead.
    placement.arrowX = width >= 2 * margin ? std::clamp(tip, margin, width - margin) : width / 2;
    return placement;
}

Popover::Popover(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    // Together with the frameless popup flags, this leaves the area outside the painted path
    // transparent. The top margin reserves the arrow strip for the default below placement.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, arrowHeight, 0, 0);
    layout->setSpacing(0);
}

void Popover::setContent(QWidget* content)
{
    if (content_ == content)
        return;
    // The previous content is deleted, so the popover owns its content. Passing null removes and
    // deletes the current content.
    delete content_;
    content_ = content;
    if (content_)
        layout()->addWidget(content_);
}

void Popover::showFor(QWidget* anchor)
{
    if (!anchor)
        return;
    showForRect(QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()));
}

void Popover::showForRect(const QRect& anchorGlobal)
{
    // The size is never below the content's minimum size hint.
    const QSize contentSize = content_ ? content_->sizeHint().expandedTo(content_->minimumSizeHint()) : QSize();
    // Making the width at least twice the arrow margin guarantees that the arrow fits between the
    // corners.
    const QSize size(std::max(contentSize.width(), 2 * (cornerRadius + arrowHalfWidth)),
                     contentSize.height() + arrowHeight);
    QRect screen;
    // Uses the screen under the anchor's centre, else the primary screen, else an empty rectangle,
    // which turns off clamping.
    if (const QScreen* s = QGuiApplication::screenAt(anchorGlobal.center()); s)
        screen = s->availableGeometry();
    else if (const QScreen* primary = QGuiApplication::primaryScreen(); primary)
        screen = primary->availableGeometry();
    placement_ = placePopover(anchorGlobal, size, screen, preferAbove_);
    applyPlacement();
    show();
    raise();
    if (content_)
        content_->setFocus(Qt::PopupFocusReason);
}

void Popover::applyPlacement()
{
    // The arrow strip is the margin on the side that faces the anchor.
    layout()->setContentsMargins(0, placement_.below ? arrowHeight : 0, 0, placement_.below ? 0 : arrowHeight);
    setGeometry(placement_.frame);
}

void Popover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on pixel centres.
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRectF body = placement_.below ? all.adjusted(0, arrowHeight, 0, 0) : all.adjusted(0, 0, 0, -arrowHeight);

    QPainterPath path;
    path.addRoundedRect(body, cornerRadius, cornerRadius);
    const double tipX = placement_.arrowX;
    QPainterPath arrow;
    if (placement_.below) {
        // The arrow's base starts one pixel inside the body so that the union overlaps and leaves
        // no seam.
        arrow.moveTo(tipX - arrowHalfWidth, body.top() + 1);
        arrow.lineTo(tipX, all.top());
        arrow.lineTo(tipX + arrowHalfWidth, body.top() + 1);
    } else {
        arrow.moveTo(tipX - arrowHalfWidth, body.bottom() - 1);
        arrow.lineTo(tipX, all.bottom());
        arrow.lineTo(tipX + arrowHalfWidth, body.bottom() - 1);
    }
    arrow.closeSubpath();
    // Uniting the body and the arrow draws one outline, with no line between them.
    path = path.united(arrow);

    painter.fillPath(path, colors::popoverBackground());
    painter.setPen(QPen(colors::white(0.12), 1));
    painter.drawPath(path);
}

void Popover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Popover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // This fires on every hide, whether from Escape, a click outside the popup or close().
    Q_EMIT closed();
}

} // namespace quillaro
