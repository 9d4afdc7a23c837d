#include "platform/DebouncedAction.h"

#include <QTimer>

namespace quillaro {

DebouncedAction::DebouncedAction(std::chrono::milliseconds delay, std::function<void()> action)
    : delay_(delay), action_(std::move(action)), timer_(std::make_unique<QTimer>())
{
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(delay_);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
        // The action may destroy this object: run a copy, and let the
        // destructor know that the timer is inside its own signal.
        auto alive = alive_;
        auto action = action_;
        firing_ = true;
        if (action)
            action();
        if (*alive)
            firing_ = false;
    });
}

DebouncedAction::~DebouncedAction()
{
    *alive_ = false;
    timer_->stop();
    if (firing_) {
        QObject::disconnect(timer_.get(), nullptr, nullptr, nullptr);
        timer_.release()->deleteLater();
    }
}

void DebouncedAction::trigger()
{
    timer_->start();
}

void DebouncedAction::cancel()
{
    timer_->stop();
}

bool DebouncedAction::isPending() const
{
    return timer_->isActive();
}

} // namespace quillaro
