/*
 * Shows the MP3 export's alerts and save panel through the application's alert and file panel
 * helpers, turning the exporter's string-based requests into Qt ones and the chosen path back into
 * a standard string.
 */
#include "ui/AudioExportPanels.h"

#include "ui/Alert.h"

namespace quillaro {

QWidget* AudioExportPanels::host(QObject* requested) const
{
    // A request that names a widget is hosted by it; anything else, including null, uses the
    // window set here, which the QPointer turns to null once it is deleted.
    if (auto* widget = qobject_cast<QWidget*>(requested))
        return filePanelHost(widget);
    return filePanelHost(window_.data());
}

FilePanelRequest AudioExportPanels::savePanelRequest(const SavePanel& panel)
{
    FilePanelRequest request;
    request.kind = FilePanelRequest::Kind::saveFile;
    request.title = QString::fromStdString(panel.title);
    request.prompt = QString::fromStdString(panel.prompt);
    request.message = QString::fromStdString(panel.message);
    request.directory = QString::fromStdString(panel.directory);
    request.proposedName = QString::fromStdString(panel.nameFieldValue);
    // Only the mp3 extension is offered.
    request.extensions = {QStringLiteral("mp3")};
    request.canCreateFolders = true;
    return request;
}

void AudioExportPanels::showAlert(const std::string& title, const std::string& message)
{
    showMessageAlert(QString::fromStdString(title), QString::fromStdString(message), host(nullptr));
}

void AudioExportPanels::presentSavePanel(const SavePanel& panel,
                                         std::function<void(std::optional<std::string> path)> done)
{
    presentFilePanel(savePanelRequest(panel), host(panel.window),
                     [done = std::move(done)](std::optional<QString> path) {
                         // Without a callback the answer is dropped.
                         if (!done)
                             return;
                         if (path)
                             done(path->toStdString());
                         else
                             done(std::nullopt);
                     });
}

} // namespace quillaro
