/*
 * One filter object, made on the first install() and parented to the application, sees every
 * object's events. On Polish it lowers a guarded control's wheel focus to strong focus; on a wheel
 * turn over a guarded control that lacks focus, it re-sends the turn to the ancestors and consumes
 * the original.
 */
#include "ui/ScrolledRowWheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace quillaro {

void ScrolledRowWheelGuard::install()
{
    // A function-local static, so repeated calls still install a single filter.
    static ScrolledRowWheelGuard* guard = [] {
        auto* made = new ScrolledRowWheelGuard(qApp);
        qApp->installEventFilter(made);
        return made;
    }();
    (void)guard;
}

bool ScrolledRowWheelGuard::guards(const QWidget& widget)
{
    // Scroll bars are sliders too but are excluded, so the wheel keeps scrolling them.
    const bool valueControl = qobject_cast<const QComboBox*>(&widget) || qobject_cast<const QAbstractSpinBox*>(&widget)
                              || (qobject_cast<const QAbstractSlider*>(&widget)
                                  && !qobject_cast<const QScrollBar*>(&widget));
    if (!valueControl)
        return false;
    // The search stops at the control's own window, so only a scroll area inside that window
    // counts.
    for (const QWidget* above = widget.parentWidget(); above && !above->isWindow(); above = above->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(above))
            return true;
    }
    return false;
}

bool ScrolledRowWheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish) {
        // The wheel alone never gives such a control the focus.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only a policy holding every WheelFocus bit is lowered; controls with click, tab or no
        // focus are left alone.
        if (widget && (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus && guards(*widget))
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (event->type() != QEvent::Wheel)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->hasFocus() || !guards(*widget))
        return false;
    // Passed on as Qt passes an ignored turn: to each widget above in turn
    // until one takes it.
    auto* wheel = static_cast<QWheelEvent*>(event);
    for (QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
        const QPointF position = above->mapFromGlobal(wheel->globalPosition());
        // A fresh event per ancestor, with the position mapped into that ancestor, because the
        // original's local position belongs to the control.
        QWheelEvent passed(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                           wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
        passed.setAccepted(false);
        QCoreApplication::sendEvent(above, &passed);
        if (passed.isAccepted() || above->isWindow())
            break;
    }
    // Accepted and consumed even when no ancestor took it, so the control itself never changes its
    // value.
    event->accept();
    return true;
}

} // namespace quillaro
