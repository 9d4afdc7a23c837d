#pragma once

// Keeps the mouse wheel from changing a value under the pointer: a combo
// box, slider or spin box inside a scroll area takes a wheel turn only while
// it has the keyboard focus; otherwise the turn goes on to the widgets under
// it, so the row or area scrolls. Such controls no longer take the focus
// from the wheel itself. One filter for the whole application.

#include <QObject>

class QWidget;

namespace quillaro {

class ScrolledRowWheelGuard : public QObject {
    Q_OBJECT
public:
    // Installs the filter on the application once.
    static void install();
    // A control of this kind inside a scroll area.
    static bool guards(const QWidget& widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace quillaro
