#pragma once

// Renders a widget to a PNG under the build folder
// (<build>/tests/snapshots/<name>.png) for a person to look at. Tests assert
// the widget's structure, never the picture's pixels.

#include <QDir>
#include <QLayout>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace quillaro::test {

inline QString snapshotFolder()
{
    return QStringLiteral(QUILLARO_TEST_BINARY_DIR "/snapshots");
}

// Lays the widget out at its size (or its size hint when it has none yet),
// renders it at `devicePixelRatio` and writes the file. Returns the file's
// path, or an empty text when it could not be written.
inline QString saveWidgetPng(QWidget& widget, const QString& name, double devicePixelRatio = 2)
{
    if (!QDir().mkpath(snapshotFolder()))
        return {};
    if (widget.size().isEmpty() || !widget.testAttribute(Qt::WA_Resized))
        widget.resize(widget.sizeHint());
    widget.ensurePolished();
    if (widget.layout())
        widget.layout()->activate();

    QPixmap picture(widget.size() * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(widget.palette().color(QPalette::Window));
    widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);

    const QString path = snapshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    return picture.save(path, "PNG") ? path : QString();
}

} // namespace quillaro::test
