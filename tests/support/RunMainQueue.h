#pragma once

// Runs the Qt main queue in tests until a condition holds.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace quillaro::testing {

// Runs the main queue until pred() holds or the timeout passes; returns pred().
template <typename Pred>
bool runMainQueueUntil(Pred pred, int timeoutMs = 8000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

} // namespace quillaro::testing
