/*
 * Adapts the project commands' panel and alert requests to the widget file panel and alert
 * helpers, all attached to the window given at construction or through setWindow(). The window is
 * held through a QPointer, so once it is destroyed host() passes null on to filePanelHost rather
 * than a dangling pointer. Save panels can create folders and pass the typed name through
 * ProjectManager's sanitizer as the panel's final name; open panels only filter. Every alert here
 * uses the warning style.
 */
#include "ui/ProjectPanels.h"

#include "model/ProjectManager.h"
#include "ui/Alert.h"
#include "ui/FilePanel.h"

#include <QApplication>

namespace quillaro {

QString ProjectPanels::projectFileName(const QString& typedName)
{
    return ProjectManager::sanitizeProjectURL(typedName);
}

QWidget* ProjectPanels::host() const
{
    return filePanelHost(window_.data());
}

std::optional<QString> ProjectPanels::runProjectPanel(const PanelRequest& request)
{
    FilePanelRequest panel;
    panel.title = request.title;
    panel.prompt = request.prompt;
    panel.directory = request.directory;
    // Open and save panels alike offer both project extensions.
    panel.extensions = {QStringLiteral("qlr"), QStringLiteral("json")};
    if (request.kind == PanelRequest::Kind::save) {
        panel.kind = FilePanelRequest::Kind::saveFile;
        panel.proposedName = request.proposedName;
        panel.canCreateFolders = true;
        panel.finalName = projectFileName;
    } else {
        panel.kind = FilePanelRequest::Kind::openFile;
    }
    return runFilePanel(panel, host());
}

int ProjectPanels::runAlert(const AlertRequest& request)
{
    quillaro::AlertRequest alert;
    alert.style = quillaro::AlertRequest::Style::warning;
    alert.message = request.message;
    alert.informativeText = request.informativeText;
    alert.buttons = request.buttons;
    // The request's buttons go through unchanged, so the returned value refers to that same list.
    return quillaro::runAlert(alert, host());
}

void ProjectPanels::showError(const QString& message, const QString& informativeText)
{
    quillaro::AlertRequest alert;
    alert.style = quillaro::AlertRequest::Style::warning;
    alert.message = message;
    alert.informativeText = informativeText;
    // A single OK button, and the result is ignored: the user can only acknowledge.
    alert.buttons = {QStringLiteral("OK")};
    quillaro::runAlert(alert, host());
}

bool ProjectPanels::hasVisibleWindow()
{
    // Counts any top-level widget that is a shown, non-minimized window, so an application whose
    // only window is minimized reports none.
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWidget* w) { return w->isWindow() && w->isVisible() && !w->isMinimized(); });
}

void ProjectPanels::activateMainWindow()
{
    QWidget* window = host();
    if (!window)
        return;
    // A minimized window is restored first, because raising and activating it alone would leave it
    // iconified.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

} // namespace quillaro
