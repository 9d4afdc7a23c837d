#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <deque>
#include <mutex>

namespace quillaro::MainQueue {

namespace {

// Posted functions wait here in posting order; one queued call per post runs
// the oldest. They are handed over under a standard mutex rather than only
// through Qt's event queue, whose futexes a thread-race detector cannot see:
// so the detector knows that everything the poster did came before the call.
struct Posted {
    QPointer<QObject> context;
    std::function<void()> fn;
};

struct PostedQueue {
    std::mutex mutex;
    std::deque<Posted> functions;
};

PostedQueue& postedQueue()
{
    // Never destroyed: posting threads may outlive static destruction.
    static PostedQueue* queue = new PostedQueue();
    return *queue;
}

void runOldest()
{
    Posted next;
    {
        PostedQueue& queue = postedQueue();
        std::lock_guard lock(queue.mutex);
        if (queue.functions.empty())
            return;
        next = std::move(queue.functions.front());
        queue.functions.pop_front();
    }
    if (next.context)
        next.fn();
}

// Functions still waiting when the application object goes are destroyed
// with it, on its thread.
void dropWaiting()
{
    std::deque<Posted> dropped;
    PostedQueue& queue = postedQueue();
    std::lock_guard lock(queue.mutex);
    dropped.swap(queue.functions);
}

} // namespace

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool post(std::function<void()> fn)
{
    return post(QCoreApplication::instance(), std::move(fn));
}

bool post(QObject* context, std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!context || !app)
        return false;
    static const bool dropsWaitingAtExit = (qAddPostRoutine(&dropWaiting), true);
    (void)dropsWaitingAtExit;
    PostedQueue& queue = postedQueue();
    // The call is queued under the lock, so that it, too, comes before the
    // runner's lock.
    std::lock_guard lock(queue.mutex);
    queue.functions.push_back({context, std::move(fn)});
    if (!QMetaObject::invokeMethod(app, [] { runOldest(); }, Qt::QueuedConnection)) {
        queue.functions.pop_back();
        return false;
    }
    return true;
}

bool runOrPost(std::function<void()> fn)
{
    if (isMainThread()) {
        fn();
        return true;
    }
    return post(std::move(fn));
}

} // namespace quillaro::MainQueue
