/*
 * Builds and runs file dialogs from one FilePanelRequest. createFilePanel configures a non-native
 * dialog (open, save or folder) with filters, starting folder, a message row and, for saving, a
 * rule mapping the typed name to the returned one; presentFilePanel shows it window-modal on a
 * host window found by filePanelHost and reports the path through a callback, while runFilePanel
 * blocks in exec. KitFileDialog applies the final name before the dialog's own accept, so the
 * overwrite question concerns the file actually returned.
 */
#include "ui/FilePanel.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <memory>

namespace quillaro {

namespace {

// Applies the final file name inside the dialog, so that its own question
// about replacing an existing file is asked for the path that is returned.
class KitFileDialog : public QFileDialog {
public:
    KitFileDialog(QWidget* parent, std::function<QString(const QString&)> finalName)
        : QFileDialog(parent), finalName_(std::move(finalName))
    {
    }

    void accept() override
    {
        // Renames only in save mode with a rule and exactly one selected file, keeping the folder;
        // an empty or unchanged name leaves the selection alone.
        if (acceptMode() == AcceptSave && finalName_) {
            const QStringList files = selectedFiles();
            if (files.size() == 1) {
                const QFileInfo chosen(files.first());
                const QString name = finalName_(chosen.fileName());
                if (!name.isEmpty() && name != chosen.fileName())
                    selectFile(chosen.dir().filePath(name));
            }
        }
        QFileDialog::accept();
    }

private:
    std::function<QString(const QString&)> finalName_;
};

std::optional<QString> chosenPath(QFileDialog& dialog, int result)
{
    // A cancelled dialog, or one with no or an empty selection, yields nothing.
    if (result != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}

} // namespace

QString nameWithAllowedExtension(const QString& fileName, const QStringList& extensions)
{
    // Examples with {"txt"}: "a.TXT" stays (case-insensitive match), "a.md" becomes "a.md.txt",
    // "notes" becomes "notes.txt". An empty list or name is returned unchanged.
    if (extensions.isEmpty() || fileName.isEmpty())
        return fileName;
    const QString suffix = QFileInfo(fileName).suffix();
    if (!suffix.isEmpty() && extensions.contains(suffix, Qt::CaseInsensitive))
        return fileName;
    return fileName + QLatin1Char('.') + extensions.first();
}

QFileDialog* createFilePanel(const FilePanelRequest& request, QWidget* parent)
{
    using Kind = FilePanelRequest::Kind;
    std::function<QString(const QString&)> finalName;
    if (request.kind == Kind::saveFile)
        finalName = request.finalName ? request.finalName
                                      : [extensions = request.extensions](const QString& name) {
                                            return nameWithAllowedExtension(name, extensions);
                                        };
    auto* dialog = new KitFileDialog(parent, std::move(finalName));
    // The widget dialog is required: the accept override and the grid layout that receives the
    // message row belong to it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowTitle(request.title);
    if (!request.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.prompt);
    if (!request.directory.isEmpty())
        dialog->setDirectory(request.directory);
    // Folder creation defaults to on only for saving; ReadOnly is its inverse.
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateFolders.value_or(request.kind == Kind::saveFile));

    switch (request.kind) {
    case Kind::openFile:
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case Kind::saveFile:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!request.extensions.isEmpty())
            dialog->setDefaultSuffix(request.extensions.first());
        if (!request.proposedName.isEmpty())
            dialog->selectFile(request.proposedName);
        break;
    case Kind::chooseFolder:
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (!request.message.isEmpty()) {
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
            auto* message = new QLabel(request.message, dialog);
            message->setObjectName(QStringLiteral("filePanelMessage"));
            message->setWordWrap(true);
            // The message goes in a new last row spanning every column; if the layout is not a
            // grid it is silently left out.
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    if (request.kind != Kind::chooseFolder && !request.extensions.isEmpty()) {
        QStringList patterns;
        for (const QString& extension : request.extensions)
            patterns << QStringLiteral("*.") + extension;
        // Extensions become one filter, for example {"txt", "md"} gives "*.txt *.md"; folder
        // panels get none.
        dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    return dialog;
}

QWidget* filePanelHost(QWidget* given)
{
    if (given)
        return given->window();
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->isWindow() && !(top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip))
            return top;
    return nullptr;
}

QFileDialog* presentFilePanel(const FilePanelRequest& request, QWidget* window, FilePanelCompletion completion)
{
    QWidget* host = filePanelHost(window);
    QFileDialog* dialog = createFilePanel(request, host);
    // The dialog is the context object, so the connection ends with it; the path is read before
    // deleteLater, and the completion runs once per finish.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(completion)](int result) {
        const std::optional<QString> path = chosenPath(*dialog, result);
        dialog->deleteLater();
        if (done)
            done(path);
    });
    if (host) {
        dialog->open(); // window-modal
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
    return dialog;
}

std::optional<QString> runFilePanel(const FilePanelRequest& request, QWidget* parent)
{
    // The unique_ptr owns the dialog, which is deleted when this returns.
    std::unique_ptr<QFileDialog> dialog(createFilePanel(request, parent ? parent->window() : nullptr));
    const int result = dialog->exec();
    return chosenPath(*dialog, result);
}

} // namespace quillaro
