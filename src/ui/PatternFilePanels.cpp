/*
 * Turns the timeline model's descriptions of file panels into the kit's panel requests, and
 * registers with the timeline model the callbacks it uses to present panels and reveal folders and
 * files. The panel presenter wraps the model's completion so that the kit's optional text path
 * comes back to the model as an optional filesystem path. installPatternFilePanels is the only
 * place the presenter and both revealers are set.
 */
#include "ui/PatternFilePanels.h"

#include "ui/FileManagerReveal.h"

#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

namespace quillaro {

FilePanelRequest patternFilePanelRequest(const TimelineModel::PatternFilePanel& panel)
{
    FilePanelRequest request;
    // A folder chooser takes precedence over saving, so a panel marked both as choosing a folder
    // and as saving becomes a folder chooser.
    request.kind = panel.choosesFolder ? FilePanelRequest::Kind::chooseFolder
                 : panel.saving        ? FilePanelRequest::Kind::saveFile
                                       : FilePanelRequest::Kind::openFile;
    request.title = QString::fromStdString(panel.title);
    request.prompt = QString::fromStdString(panel.prompt);
    request.directory = QString::fromStdString(panel.directory.string());
    request.proposedName = QString::fromStdString(panel.proposedName);
    // Folder choosers get no extension filter. A file panel that accepts JSON lists its own
    // extension first and then "json".
    if (panel.choosesFolder)
        request.canCreateFolders = true;
    else if (panel.acceptsJson)
        request.extensions = {QString::fromStdString(panel.extension), QStringLiteral("json")};
    else
        request.extensions = {QString::fromStdString(panel.extension)};
    return request;
}

void installPatternFilePanels()
{
    TimelineModel::setFilePanelPresenter([](const TimelineModel::PatternFilePanel& panel, QObject* window,
                                            TimelineModel::FilePanelCompletion done) {
        // The window arrives as a QObject; qobject_cast gives null when it is not a widget.
        presentFilePanel(patternFilePanelRequest(panel), qobject_cast<QWidget*>(window),
                         [done = std::move(done)](std::optional<QString> path) {
                             // A cancelled panel reaches the model as std::nullopt; a chosen path
                             // is converted from QString to std::filesystem::path.
                             if (path)
                                 done(std::filesystem::path(path->toStdString()));
                             else
                                 done(std::nullopt);
                         });
    });
    TimelineModel::setFolderRevealer([](const std::filesystem::path& folder) {
        // A folder is opened through the desktop's default handler for a local file URL. A file
        // goes to revealFileInFileManager.
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    });
    TimelineModel::setFileRevealer(
        [](const std::filesystem::path& file) { revealFileInFileManager(QString::fromStdString(file.string())); });
}

} // namespace quillaro
