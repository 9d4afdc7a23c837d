/*
 * Draws an animated busy indicator of eight spokes in a fixed square; a timer that runs only while
 * the widget is shown moves the leading spoke on every 90 ms and repaints.
 */
#include "ui/BusySpinner.h"

#include <QPainter>
#include <cmath>

namespace quillaro {

namespace {

constexpr int spokes = 8;
constexpr int stepMs = 90;

} // namespace

BusySpinner::BusySpinner(double side, QColor color, QWidget* parent)
    : QWidget(parent), side_(side), color_(std::move(color))
{
    // Clicks pass through to whatever lies below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    timer_.setInterval(stepMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % spokes;
        update();
    });
}

QSize BusySpinner::sizeHint() const
{
    return {int(std::ceil(side_)), int(std::ceil(side_))};
}

void BusySpinner::showEvent(QShowEvent*)
{
    timer_.start();
}

void BusySpinner::hideEvent(QHideEvent*)
{
    timer_.stop();
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double outer = side_ / 2;
    const double inner = outer * 0.45;
    const double width = std::max(1.0, side_ / 8);
    for (int i = 0; i < spokes; ++i) {
        QColor spoke = color_;
        // The leading spoke is opaque; the ones behind it fade.
        spoke.setAlphaF(color_.alphaF() * (1.0 - double((step_ - i + spokes) % spokes) / spokes * 0.85));
        painter.setPen(QPen(spoke, width, Qt::SolidLine, Qt::RoundCap));
        const double angle = 2 * M_PI * i / spokes;
        // Angle 0 points up because y grows downwards, so the spokes go clockwise from the top.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        // The outer end stops half a pen width short, so the round cap stays inside the square.
        painter.drawLine(centre + direction * inner, centre + direction * (outer - width / 2));
    }
}

} // namespace quillaro
