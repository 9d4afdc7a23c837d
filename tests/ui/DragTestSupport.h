#pragma once

// Sends a drag to a widget the way the platform does: it enters, moves over
// the widget and, when asked and the widget took it, is dropped there.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace quillaro::test {

struct DragAnswer {
    bool entered = false;
    bool moved = false;
    Qt::DropAction action = Qt::IgnoreAction;
    bool dropped = false;
};

inline DragAnswer dragOnto(QWidget& target, const QMimeData& data, bool drop, QPoint at = QPoint(100, 100))
{
    DragAnswer answer;
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(&target, &enter);
    answer.entered = enter.isAccepted();
    if (!answer.entered)
        return answer;
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    QApplication::sendEvent(&target, &move);
    answer.moved = move.isAccepted();
    answer.action = move.dropAction();
    if (drop) {
        QDropEvent dropped(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
        dropped.ignore();
        QApplication::sendEvent(&target, &dropped);
        answer.dropped = dropped.isAccepted();
    } else {
        QDragLeaveEvent leave;
        QApplication::sendEvent(&target, &leave);
    }
    return answer;
}

} // namespace quillaro::test
