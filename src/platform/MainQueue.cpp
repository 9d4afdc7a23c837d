#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace quillaro::MainQueue {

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
    if (!context || !QCoreApplication::instance())
        return false;
    return QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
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
