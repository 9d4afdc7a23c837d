/*
 * Builds and runs modal message boxes from an AlertRequest. createAlert gives each button a role
 * by its position and text and tags it with its index in the request; runAlert reads that tag back
 * from the clicked button.
 */
#include "ui/Alert.h"

#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace quillaro {

namespace {

// The box lays its buttons out by role; each remembers its place in the request.
constexpr const char* indexProperty = "quillaroAlertIndex";

} // namespace

QMessageBox* createAlert(const AlertRequest& request, QWidget* parent)
{
    auto* box = new QMessageBox(parent ? parent->window() : nullptr);
    box->setIcon(request.style == AlertRequest::Style::warning ? QMessageBox::Warning : QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("Quillaro"));
    box->setText(request.message);
    box->setInformativeText(request.informativeText);
    box->setWindowModality(Qt::ApplicationModal);
    // A request with no buttons gets a single OK.
    const QStringList buttons = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const bool cancels = buttons[i] == QString::fromUtf8(cancelButtonText);
        // The first button accepts, a cancel text rejects, any other is an action: Save, Don't
        // save, Cancel become Accept, Action, Reject.
        const QMessageBox::ButtonRole role =
            i == 0 ? QMessageBox::AcceptRole : (cancels ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        QPushButton* button = box->addButton(buttons[i], role);
        button->setProperty(indexProperty, int(i));
        if (i == 0)
            box->setDefaultButton(button);
        // Escape picks the cancel button, or the only button when there is one.
        if (cancels || buttons.size() == 1)
            box->setEscapeButton(button);
    }
    return box;
}

int runAlert(const AlertRequest& request, QWidget* parent)
{
    std::unique_ptr<QMessageBox> box(createAlert(request, parent));
    box->exec();
    const QAbstractButton* clicked = box->clickedButton();
    // The index comes from the property because the box orders its buttons by role, not by request
    // order.
    return clicked ? clicked->property(indexProperty).toInt() : -1;
}

void showMessageAlert(const QString& title, const QString& message, QWidget* parent)
{
    runAlert({AlertRequest::Style::informational, title, message, {QStringLiteral("OK")}}, parent);
}

} // namespace quillaro
