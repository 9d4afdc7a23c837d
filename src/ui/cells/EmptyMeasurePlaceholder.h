#pragma once

// What a measure cell shows in a column past the song's end: a dashed
// outline around a "plus.circle" symbol above "コードをドロップ".

#include <QRectF>
#include <QWidget>

class QPainter;

namespace quillaro {

// Paints the placeholder filling `area`.
void paintEmptyMeasurePlaceholder(QPainter& painter, const QRectF& area);

class EmptyMeasurePlaceholder : public QWidget {
public:
    EmptyMeasurePlaceholder(double measureWidth, double trackHeight, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF size_;
};

} // namespace quillaro
