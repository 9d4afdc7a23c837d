/*
 * A painted chip widget that starts a copy drag carrying a chord payload, or runs a click action
 * on a plain left click. A left press records its point. Moving past the system's drag distance
 * asks dragChord_ for the chord, builds the text with chordDragText and runs a QDrag. A release
 * inside the chip with the press still recorded counts as a click. A squeezable chip paints a cut
 * version of its chip when it is narrower than its natural width, and switches between two
 * tooltips as its width crosses that threshold.
 */
#include "ui/fretboard/ChordDragChip.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include "core/ChordPayload.h"
#include "core/ChordVoicingEngine.h"
#include "core/FretboardTheory.h"
#include "ui/PointerGestures.h"

namespace quillaro {

std::string chordDragText(const std::string& name, std::span<const int> frets)
{
    // The frets are widened to int64 for boundedFrets, which always returns the six bounded frets
    // the payload needs.
    const std::vector<std::int64_t> read(frets.begin(), frets.end());
    const std::vector<int> six = FretboardTheory::boundedFrets(read);
    std::string text = ChordPayload::text(name, six);
    // Parsing the built text back checks that the name survives. When it does not, the name is
    // replaced by a notation derived from the same six frets.
    if (!ChordPayload::parse(text))
        text = ChordPayload::text(ChordVoicingEngine::fretNotation(six), six);
    return text;
}

QMimeData* chordMimeData(const std::string& name, std::span<const int> frets)
{
    // The object is returned without a parent. In mouseMoveEvent, QDrag::setMimeData takes
    // ownership of it.
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(chordDragText(name, frets)));
    return data;
}

ChordDragChip::ChordDragChip(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChordDragChip::setChip(Chip chip)
{
    chip_ = std::move(chip);
    updateGeometry();
    updateToolTip();
    update();
}

void ChordDragChip::setSqueezable(bool squeezable)
{
    squeezable_ = squeezable;
    // The Maximum horizontal policy lets a layout shrink the chip below its sizeHint, down to
    // minimumSizeHint.
    setSizePolicy(squeezable ? QSizePolicy::Maximum : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    updateToolTip();
    update();
}

Chip ChordDragChip::shownChip() const
{
    return squeezable_ ? chipFittedToWidth(chip_, width()) : chip_;
}

bool ChordDragChip::isCut() const
{
    // Example: a squeezable chip with a natural width of 90 laid out at 70 is cut. At 90 or more
    // it is not.
    return squeezable_ && width() < sizeHint().width();
}

void ChordDragChip::setToolTips(QString whole, QString cut)
{
    wholeToolTip_ = std::move(whole);
    cutToolTip_ = std::move(cut);
    updateToolTip();
}

void ChordDragChip::updateToolTip()
{
    // A chip that is not squeezable keeps whatever tooltip was set on it directly.
    if (squeezable_)
        setToolTip(isCut() ? cutToolTip_ : wholeToolTip_);
}

std::string ChordDragChip::dragText() const
{
    // Without a drag-chord function no drag can start, so the text is empty.
    if (!dragChord_)
        return {};
    const Chord chord = dragChord_();
    return chordDragText(chord.name, chord.frets);
}

void ChordDragChip::click()
{
    if (clickAction_)
        clickAction_();
}

QSize ChordDragChip::sizeHint() const
{
    return chipSizeHint(chip_);
}

QSize ChordDragChip::minimumSizeHint() const
{
    // Fitting to width 0 gives the most cut form of the chip, which is the narrowest size the
    // layout may give it.
    return squeezable_ ? chipSizeHint(chipFittedToWidth(chip_, 0)) : sizeHint();
}

void ChordDragChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintChip(painter, shownChip(), QRectF(rect()));
}

void ChordDragChip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can move the chip across its natural width, so the choice of tooltip is made
    // again.
    updateToolTip();
}

void ChordDragChip::mousePressEvent(QMouseEvent* event)
{
    // Clearing the point first means a right-click or context click never leads to a drag or a
    // click. Accepting the event keeps the following moves and the release on this widget.
    press_.reset();
    if (event->button() == Qt::LeftButton && !isContextClick(event->button(), event->modifiers()))
        press_ = event->position();
    event->accept();
}

void ChordDragChip::mouseMoveEvent(QMouseEvent* event)
{
    // A drag needs a recorded press, a chord source, and movement beyond
    // QApplication::startDragDistance.
    if (!press_ || !dragChord_ || !isDragDistance(*press_, event->position(), QApplication::startDragDistance()))
        return;
    // The press is forgotten before the drag, so the release that ends it is not also taken as a
    // click.
    press_.reset();
    const Chord chord = dragChord_();
    auto* drag = new QDrag(this);
    drag->setMimeData(chordMimeData(chord.name, chord.frets));
    drag->setPixmap(grab());
    drag->setHotSpot(event->position().toPoint());
    // QDrag::exec blocks until the drop or the cancel, and only a copy is offered.
    drag->exec(Qt::CopyAction);
}

void ChordDragChip::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the chip, or after a drag has cleared the press, runs no click.
    const bool clicked = press_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    press_.reset();
    if (clicked)
        click();
}

} // namespace quillaro
