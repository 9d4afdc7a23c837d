#pragma once

// A small indeterminate progress spinner: a ring of fading spokes that turns
// while the widget is visible.

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace quillaro {

class BusySpinner : public QWidget {
public:
    explicit BusySpinner(double side, QColor color = Qt::white, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool isSpinning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double side_;
    QColor color_;
    int step_ = 0;
    QTimer timer_;
};

} // namespace quillaro
