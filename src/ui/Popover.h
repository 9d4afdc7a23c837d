#pragma once

// A popover: a rounded dark panel in its own pop-up window, below the widget
// it belongs to, with an arrow pointing at it. It closes on a click outside
// it, on Escape, or through close(); each time it goes, closed() is emitted
// once, so hosts can keep their "is presented" flag in step.

#include <QFrame>
#include <QRect>

namespace quillaro {

struct PopoverPlacement {
    QRect frame;          // global geometry of the whole window, arrow included
    int arrowX = 0;       // arrow tip, relative to the frame's left edge
    bool below = true;    // false: flipped above the anchor for lack of room
    friend bool operator==(const PopoverPlacement&, const PopoverPlacement&) = default;
};

// Places a popover of `size` (arrow included) under `anchor`, centred on it
// and kept inside `screen`; above the anchor when it does not fit below but
// fits above, or, with `preferAbove`, whenever it fits above. The arrow
// points at the anchor's centre as far as the frame's rounded corners allow.
PopoverPlacement placePopover(const QRect& anchor, const QSize& size, const QRect& screen, bool preferAbove = false);

class Popover : public QFrame {
    Q_OBJECT
public:
    static constexpr int arrowHeight = 8;
    static constexpr int arrowHalfWidth = 9;
    static constexpr int cornerRadius = 10;

    explicit Popover(QWidget* parent = nullptr);

    // The widget shown inside; the popover takes ownership.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Opens below `anchor` (or above it near the screen's bottom edge).
    void showFor(QWidget* anchor);
    // Opens at an anchor rectangle in global coordinates.
    void showForRect(const QRect& anchorGlobal);

    bool opensBelow() const { return placement_.below; }
    // Opens above the anchor, its arrow on its bottom edge, whenever it fits there.
    void setPrefersAbove(bool above) { preferAbove_ = above; }

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyPlacement();

    QWidget* content_ = nullptr;
    PopoverPlacement placement_;
    bool preferAbove_ = false;
};

} // namespace quillaro
