#pragma once

// A native child window that shows what its own backing store holds. The
// window system moves it: a change of its position does no pixel work here.
// A paint sent to it paints the given region into the store and flushes the
// part of it that shows; an expose from the window system only flushes what
// the store holds.

#include <QBackingStore>
#include <QWindow>

#include <functional>

namespace quillaro {

class PictureSurface : public QWindow {
public:
    /// Paints the picture into `painter` within `rect` (window points).
    using PaintFunction = std::function<void(QPainter& painter, const QRect& rect)>;

    PictureSurface(QWindow* parent, PaintFunction paint);

    /// What it shows, for tests: the store's image.
    const QImage* image() const;
    /// Sets the window's size and its store's; what the store held is lost.
    void resizeStore(const QSize& size);
    /// The part of the window that shows through its parent (window points):
    /// flushes are cut to it.
    void setShownRect(const QRect& rect) { shown_ = rect; }
    /// Paints `region` (window points) into the store and flushes its shown part.
    void paintNow(const QRegion& region);

protected:
    bool event(QEvent* event) override;

private:
    void flush(const QRegion& region);

    PaintFunction paint_;
    mutable QBackingStore store_; // (its paint device is reached by a non-const call)
    QRect shown_;
};

} // namespace quillaro
