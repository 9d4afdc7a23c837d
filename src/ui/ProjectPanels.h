#pragma once

// The project commands' panels and alerts on widgets: file panels offering
// project files, whose save panel gives a typed name its project suffix
// before it asks about replacing a file, and warning alerts.

#include "model/ProjectDialogs.h"

#include <QPointer>
#include <QWidget>

namespace quillaro {

class ProjectPanels final : public ProjectDialogs {
public:
    // The window the panels and alerts belong to (may be set later).
    explicit ProjectPanels(QWidget* window = nullptr) : window_(window) {}
    void setWindow(QWidget* window) { window_ = window; }

    // The file name a save panel writes for a typed name.
    static QString projectFileName(const QString& typedName);

    std::optional<QString> runProjectPanel(const PanelRequest& request) override;
    int runAlert(const AlertRequest& request) override;
    void showError(const QString& message, const QString& informativeText) override;
    bool hasVisibleWindow() override;
    void activateMainWindow() override;

private:
    QWidget* host() const;

    QPointer<QWidget> window_;
};

} // namespace quillaro
