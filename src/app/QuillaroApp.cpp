#include "app/QuillaroApp.h"

#include "audio/MIDIManager.h"
#include "model/AudioExporter.h"
#include "model/ProjectManager.h"
#include "platform/StartupTrace.h"
#include "platform/UserDefaults.h"
#include "ui/AUEditorWindows.h"
#include "ui/AppIconResource.h"
#include "ui/AppTermination.h"
#include "ui/AudioExportPanels.h"
#include "ui/LaunchArguments.h"
#include "ui/MainWindow.h"
#include "ui/Palette.h"
#include "ui/PatternFilePanels.h"
#include "ui/ProjectPanels.h"
#include "ui/QtTranslations.h"
#include "ui/SingleInstance.h"
#include "ui/SystemClipboard.h"
#include "ui/TimelineKeyFilter.h"
#include "ui/overlay/PlaybackOverlayView.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <iostream>

#include <unistd.h>

namespace quillaro {

QuillaroApp::QuillaroApp(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Quillaro"));
    QApplication::setOrganizationName(QStringLiteral("Quillaro"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillaro"));
    const std::optional<QString> document = documentPathFromArguments(QCoreApplication::arguments());
    instance_ = std::make_unique<SingleInstance>();
    if (instance_->forwardToRunningInstance(document))
        return;
    applyDarkAppearance();
    installQtJapaneseTranslations();
    // The icon resource, ICNS first; one that cannot be read keeps the default.
    if (const std::optional<QString> path = findAppIconResource({"icns", "png"})) {
        if (const QImage image(*path); !image.isNull())
            QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
    }
    installAUEditorWindows();
    installPatternFilePanels();
    installSystemClipboardWriter();
    // Before the window's timeline exists: it installs its key filter when made.
    TimelineKeyFilter::installForNewTimelines();
    PlaybackOverlayView::install();

    window_ = std::make_unique<MainWindow>(MIDIManager::shared());
    panels_ = std::make_unique<ProjectPanels>(window_.get());
    ProjectManager& project = ProjectManager::shared();
    project.setDialogs(panels_.get());
    exportPanels_ = std::make_unique<AudioExportPanels>(window_.get());
    AudioExporter::shared().setPresenter(exportPanels_.get());
    // The document given at start is opened by the start-up steps, in place
    // of the last project; one handed over later is opened at once.
    if (document)
        project.handleExternalOpenURL(*document);
    MainWindow* window = window_.get();
    instance_->listen();
    connect(instance_.get(), &SingleInstance::documentReceived, window,
            [](const QString& path) { ProjectManager::shared().handleExternalOpenURL(path); });
    connect(instance_.get(), &SingleInstance::activationRequested, window, [window] {
        window->showNormal();
        window->raise();
        window->activateWindow();
    });

    window->installTerminationSignal();
    connect(&app, &QGuiApplication::commitDataRequest, window,
            [window](QSessionManager& manager) { window->handleSessionEnd(manager); });
    connect(&window->termination(), &AppTermination::terminating, &app, &QCoreApplication::quit,
            Qt::QueuedConnection);
    // Any other way out of the event loop still stops the sound cleanly.
    connect(&app, &QCoreApplication::aboutToQuit, window, [window] {
        window->rememberGeometry();
        window->termination().runQuitSteps();
    });

    window->installEventFilter(this);
    window->show();
    window->raise();
    window->activateWindow();
}

bool QuillaroApp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched == window_.get()) {
        watched->removeEventFilter(this);
        // The children paint after the window itself: mark once they have.
        QTimer::singleShot(0, this, [] { StartupTrace::mark(StartupTrace::firstPaint); });
    }
    return QObject::eventFilter(watched, event);
}

namespace {

// The quit steps wrote the autosave (and the project, when the user saved)
// before they waited on JACK, but the JACK client is still being let go on a
// server that does not answer: the sound engine's destructors would wait on
// libjack for ever. What is still buffered is written and the process ends
// here, without them.
[[noreturn]] void endWithoutWaitingForJack()
{
    std::cout << "JACK server does not answer: quitting without closing the JACK client" << std::endl;
    ProjectManager::shared().waitForAutoSaveWrites();
    UserDefaults::standard().sync();
    std::fflush(nullptr);
    ::_exit(0);
}

} // namespace

QuillaroApp::~QuillaroApp()
{
    if (!window_)
        return;
    ProjectManager::shared().setDialogs(nullptr);
    AudioExporter::shared().setPresenter(nullptr);
    window_.reset();
    if (!MIDIManager::shared().hasLetGoOfJack()) {
        instance_.reset(); // its socket goes with it
        endWithoutWaitingForJack();
    }
}

} // namespace quillaro
