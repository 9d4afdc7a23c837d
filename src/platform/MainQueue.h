#pragma once

#include <functional>

class QObject;

namespace quillaro {

// The main queue is the Qt event loop of the application object.
namespace MainQueue {

// True on the thread of the QCoreApplication (false when there is none).
bool isMainThread();

// Queues fn to run on the main thread once the work running there finishes.
// With a context object, fn is dropped if the context is destroyed first.
// Returns false (and drops fn) when there is no application object.
bool post(std::function<void()> fn);
bool post(QObject* context, std::function<void()> fn);

// Runs fn at once when called on the main thread, else posts it.
bool runOrPost(std::function<void()> fn);

} // namespace MainQueue

} // namespace quillaro
