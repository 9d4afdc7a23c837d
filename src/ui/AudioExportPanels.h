#pragma once

// The MP3 export's alerts and save panel on widgets.

#include <QPointer>
#include <QWidget>

#include "model/AudioExporter.h"
#include "ui/FilePanel.h"

namespace quillaro {

class AudioExportPanels final : public AudioExportPresenter {
public:
    // The window the panels belong to when a request names none.
    explicit AudioExportPanels(QWidget* window = nullptr) : window_(window) {}
    void setWindow(QWidget* window) { window_ = window; }

    static FilePanelRequest savePanelRequest(const SavePanel& panel);

    void showAlert(const std::string& title, const std::string& message) override;
    void presentSavePanel(const SavePanel& panel, std::function<void(std::optional<std::string> path)> done) override;

private:
    QWidget* host(QObject* requested) const;

    QPointer<QWidget> window_;
};

} // namespace quillaro
