/*
 * Implements the catcher as an event filter that is both installed on the widget and parented to
 * it, so it is deleted along with the widget. A context press runs the action and sets
 * swallowRelease_, so the matching release is eaten too; a context double-click is eaten and also
 * arms the swallow, but does not run the action again. Every ContextMenu event is eaten, whatever
 * raised it.
 */
#include "ui/RightClickCapture.h"

#include <QMouseEvent>
#include <QWidget>

#include "ui/PointerGestures.h"

namespace quillaro {

RightClickCapture::RightClickCapture(QWidget* widget, std::function<void()> action)
    : QObject(widget), action_(std::move(action))
{
    // With a null widget no filter is installed and the catcher has no parent.
    if (widget)
        widget->installEventFilter(this);
}

bool RightClickCapture::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!isContextClick(mouse->button(), mouse->modifiers()))
            break;
        swallowRelease_ = true;
        if (event->type() == QEvent::MouseButtonPress && action_) {
            // A copy: the action may replace itself.
            const auto action = action_;
            action();
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (swallowRelease_) {
            swallowRelease_ = false;
            return true;
        }
        break;
    case QEvent::ContextMenu:
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

RightClickCapture* onRightClick(QWidget* widget, std::function<void()> action)
{
    return new RightClickCapture(widget, std::move(action));
}

} // namespace quillaro
