#pragma once

// A right-click catcher laid over a widget: a right-click or a Control-click
// runs one action, once, on the press, and goes no further (no context menu,
// no click of the widget). Every other mouse event reaches the widget as
// before, so its clicks and drags keep working.

#include <QObject>
#include <functional>

class QWidget;

namespace quillaro {

class RightClickCapture : public QObject {
    Q_OBJECT
public:
    RightClickCapture(QWidget* widget, std::function<void()> action);

    void setAction(std::function<void()> action) { action_ = std::move(action); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> action_;
    bool swallowRelease_ = false;
};

// Installs a catcher on `widget`; it lives as long as the widget.
RightClickCapture* onRightClick(QWidget* widget, std::function<void()> action);

} // namespace quillaro
