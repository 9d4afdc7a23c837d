#pragma once

// The application: its look, the services the views need, the one main
// window with its models, the document given at start and the ways of
// quitting (window, menu, desktop session, SIGTERM).

#include <QObject>

#include <memory>

class QApplication;

namespace quillaro {

class AudioExportPanels;
class MainWindow;
class ProjectPanels;
class SingleInstance;

class QuillaroApp : public QObject {
public:
    explicit QuillaroApp(QApplication& app);
    // Ends the process at once when the quit left the JACK client waiting
    // on a server that does not answer.
    ~QuillaroApp() override;

    // False when another program of this user was running and took the
    // document: this one then has no window and ends at once.
    bool isPrimaryInstance() const { return window_ != nullptr; }
    MainWindow& window() { return *window_; }

protected:
    // Marks the window's first paint for the start-up trace.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<ProjectPanels> panels_;
    std::unique_ptr<AudioExportPanels> exportPanels_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace quillaro
