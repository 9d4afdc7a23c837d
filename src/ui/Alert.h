#pragma once

// Modal alerts with the program's own button texts.

#include <QString>
#include <QStringList>

class QMessageBox;
class QWidget;

namespace quillaro {

inline constexpr const char* cancelButtonText = "キャンセル";

struct AlertRequest {
    enum class Style { informational, warning };

    Style style = Style::informational;
    QString message;          // the alert's main text
    QString informativeText;  // the smaller text below it
    QStringList buttons;      // the first is the default; "キャンセル" answers Escape
};

// A configured alert, not shown.
QMessageBox* createAlert(const AlertRequest& request, QWidget* parent);

// Runs the alert modally; the index of the button pressed, or −1 when it was
// closed without one.
int runAlert(const AlertRequest& request, QWidget* parent);

// An informational alert with one "OK" button.
void showMessageAlert(const QString& title, const QString& message, QWidget* parent);

} // namespace quillaro
