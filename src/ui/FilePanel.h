#pragma once

// File panels: open, save and choose-folder dialogs configured from one
// request, shown window-modal on the window they belong to (application-modal
// when there is none) with a callback on completion, or run modally.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace quillaro {

struct FilePanelRequest {
    enum class Kind { openFile, saveFile, chooseFolder };

    Kind kind = Kind::openFile;
    QString title;
    QString prompt;              // text of the confirm button
    QString directory;           // starting folder; the dialog's default when empty
    QString proposedName;        // save: the name field's text
    QString message;             // a line of explanation shown in the panel; none when empty
    QStringList extensions;      // without dots; the first is added when saving; empty: any file
    std::optional<bool> canCreateFolders; // default: only when saving
    // Save: the file name the panel returns for a typed name, applied before
    // the panel asks whether to replace an existing file. Default: the name
    // with the first extension appended unless it already ends in one.
    std::function<QString(const QString& fileName)> finalName;
};

// Appends ".<first extension>" to a name whose suffix is none of `extensions`.
QString nameWithAllowedExtension(const QString& fileName, const QStringList& extensions);

// A configured dialog, not shown.
QFileDialog* createFilePanel(const FilePanelRequest& request, QWidget* parent);

// The window a panel belongs to: the given widget's window, else the active
// window, else the first visible top-level window; nullptr when there is none.
QWidget* filePanelHost(QWidget* given);

// Shows the panel and returns at once; `completion` receives the chosen path,
// or nothing when the panel was cancelled, once, when the panel finishes.
using FilePanelCompletion = std::function<void(std::optional<QString> path)>;
QFileDialog* presentFilePanel(const FilePanelRequest& request, QWidget* window, FilePanelCompletion completion);

// Runs the panel modally and returns the chosen path.
std::optional<QString> runFilePanel(const FilePanelRequest& request, QWidget* parent);

} // namespace quillaro
