#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace quillaro {

// A single-shot action on the main queue, delayed by `delay` after the last
// trigger(): each trigger restarts the wait. Owned by, and used on, the main
// thread (the thread that created it). Destroying it cancels a pending run.
class DebouncedAction {
public:
    DebouncedAction(std::chrono::milliseconds delay, std::function<void()> action);
    ~DebouncedAction();
    DebouncedAction(const DebouncedAction&) = delete;
    DebouncedAction& operator=(const DebouncedAction&) = delete;

    void trigger();
    void cancel();
    bool isPending() const;
    std::chrono::milliseconds delay() const { return delay_; }

private:
    std::chrono::milliseconds delay_;
    std::function<void()> action_;
    std::unique_ptr<QTimer> timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool firing_ = false;
};

} // namespace quillaro
