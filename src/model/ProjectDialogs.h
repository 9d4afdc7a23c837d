#pragma once

// The panels and alerts that the project commands show, as the user interface
// provides them; the project manager itself stays free of widgets.

#include <QString>
#include <QStringList>

#include <optional>

namespace quillaro {

class ProjectDialogs {
public:
    struct PanelRequest {
        enum class Kind { open, save };
        Kind kind = Kind::open;
        QString title;
        QString prompt;       // text of the confirm button
        QString directory;    // starting folder
        QString proposedName; // save panels only
    };

    struct AlertRequest {
        QString message;
        QString informativeText;
        QStringList buttons; // the first is the default
    };

    virtual ~ProjectDialogs() = default;

    // Runs a project file panel (project file types; a save panel gives the
    // name its project suffix before it asks about replacing a file) and
    // returns the chosen path, or nothing when it was cancelled.
    virtual std::optional<QString> runProjectPanel(const PanelRequest& request) = 0;
    // Runs a warning alert; the index of the button pressed, -1 when closed.
    virtual int runAlert(const AlertRequest& request) = 0;
    // Shows a failure the user has to see before anything else happens.
    virtual void showError(const QString& message, const QString& informativeText) = 0;
    // True while one of the program's windows is visible and not minimised.
    virtual bool hasVisibleWindow() = 0;
    // Brings the main window to the front.
    virtual void activateMainWindow() = 0;
};

} // namespace quillaro
