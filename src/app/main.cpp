#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>

#include "audio/MIDIManager.h"
#include "model/AudioExporter.h"
#include "model/FretboardModel.h"
#include "model/ProjectManager.h"
#include "model/TimelineModel.h"
#include "ui/AUEditorWindows.h"
#include "ui/Palette.h"
#include "ui/PatternFilePanels.h"
#include "ui/ProjectPanels.h"
#include "ui/TimelineKeyFilter.h"

namespace {

// Closing the window asks about unsaved changes first.
class MainWindow : public QMainWindow {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        using Reply = quillaro::ProjectManager::TerminateReply;
        if (quillaro::ProjectManager::shared().confirmTerminationIfNeeded() == Reply::terminateCancel)
            event->ignore();
        else
            event->accept();
    }
};

} // namespace

int main(int argc, char** argv)
{
    using namespace quillaro;

    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillaro");
    QApplication::setOrganizationName("Quillaro");
    applyDarkAppearance();
    installAUEditorWindows();
    installPatternFilePanels();
    TimelineKeyFilter::installForNewTimelines();

    MainWindow window;
    window.setWindowTitle("Quillaro");
    window.resize(1080, 740);

    ProjectManager& project = ProjectManager::shared();
    ProjectPanels panels(&window);
    project.setDialogs(&panels);
    // A document given on the command line (a desktop entry's %f) is opened
    // once the models are bound.
    if (argc > 1)
        project.handleExternalOpenURL(QString::fromLocal8Bit(argv[1]));

    MIDIManager& midi = MIDIManager::shared();
    FretboardModel fretboard;
    TimelineModel timeline;
    timeline.bindFretboardForHistory(fretboard);
    timeline.setupRealtimeSyncTracking();
    project.restoreAutoSessionIfAvailable(timeline, fretboard, midi);
    project.bindAutoSave(timeline, fretboard, midi);

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        timeline.stop();
        AudioExporter::shared().cancel();
        project.saveAutoSession(timeline, fretboard, midi, false);
        midi.shutdownForAppTermination();
    });

    window.show();
    return app.exec();
}
