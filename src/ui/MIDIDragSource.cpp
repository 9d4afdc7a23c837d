/*
 * Paints a chip and handles its press, move and release by hand. A left press records the point. A
 * move past the start-drag distance clears the press and starts a copy drag whose data is written
 * at that moment. A release that still holds the press counts as a click. writeFile_ runs on every
 * drag and every reveal, so each of them writes the file again.
 */
#include "ui/MIDIDragSource.h"

#include "ui/FileManagerReveal.h"
#include "ui/PointerGestures.h"

#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace quillaro {

MIDIDragSource::MIDIDragSource(Chip chip, const QString& toolTip, FileWriter writeFile, QWidget* parent)
    : QWidget(parent), chip_(std::move(chip)), writeFile_(std::move(writeFile))
{
    setToolTip(toolTip);
}

void MIDIDragSource::setChip(Chip chip)
{
    chip_ = std::move(chip);
    updateGeometry();
    update();
}

QSize MIDIDragSource::sizeHint() const
{
    return chipSizeHint(chip_);
}

void MIDIDragSource::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintChip(painter, chip_, QRectF(rect()));
}

QMimeData* MIDIDragSource::makeDragData()
{
    auto* data = new QMimeData;
    const auto path = writeFile_();
    // When no file could be written, the drag still starts but carries an empty payload.
    if (!path)
        return data;
    const QString file = QString::fromStdString(path->string());
    data->setUrls({QUrl::fromLocalFile(file)});
    // The file's bytes too, for drop targets that take data rather than files.
    QFile written(file);
    // If the written file cannot be read back, the drag carries only its URL.
    if (written.open(QIODevice::ReadOnly))
        data->setData(QStringLiteral("audio/midi"), written.readAll());
    return data;
}

void MIDIDragSource::revealFile()
{
    if (const auto path = writeFile_())
        revealFileInFileManager(QString::fromStdString(path->string()));
}

void MIDIDragSource::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    pressPosition_ = event->position();
}

void MIDIDragSource::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_ || !(event->buttons() & Qt::LeftButton))
        return;
    if (!isDragDistance(pressPosition_, event->position(), QApplication::startDragDistance()))
        return;
    // Clearing the press before the drag starts means the release that ends the drag is not taken
    // as a click.
    pressed_ = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData()); // written now, so the drop carries the song as it is
    drag->exec(Qt::CopyAction);
}

void MIDIDragSource::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    // A release outside the chip cancels the click.
    if (revealsOnClick_ && rect().contains(event->position().toPoint()))
        revealFile();
}

} // namespace quillaro
