/*
 * Builds the main window and ties it to the song's models. The constructor lays out the regions
 * from top to bottom: the toolbar; a vertically scrolling studio holding the banner, the
 * upper-studio row and the timeline; the timeline scroll bar; a separator; and the status line. It
 * then builds the menu bar and places the window from saved or first-launch geometry. Menu
 * commands look up the current models through ProjectManager each time they run, and the menus and
 * title follow model changes through subscriptions_. The start-up steps run once, on the first
 * non-spontaneous show. Closing goes through AppTermination, which may refuse.
 */
#include "ui/MainWindow.h"

#include "audio/MIDIManager.h"
#include "model/AudioExporter.h"
#include "model/FretboardModel.h"
#include "model/PatternPreviewPlayer.h"
#include "model/PlaybackControllers.h"
#include "model/ProjectManager.h"
#include "model/TimelineModel.h"
#include "platform/UserDefaults.h"
#include "ui/AppTermination.h"
#include "ui/Fonts.h"
#include "ui/MenuItem.h"
#include "ui/Palette.h"
#include "ui/ScrolledRowWheelGuard.h"
#include "ui/SidewaysScrollArea.h"
#include "ui/StatusLine.h"
#include "ui/TerminationSignal.h"
#include "ui/TimelineHorizontalScrollBar.h"
#include "ui/UpperStudioMeasureEditBanner.h"
#include "ui/UpperStudioRow.h"
#include "ui/fretboard/ChordCellVoicingPopover.h"
#include "ui/fretboard/FretboardEditorView.h"
#include "ui/melody/MelodyEditorPopoutController.h"
#include "ui/melody/MelodyPatternEditorView.h"
#include "ui/editors/PercussionPatternEditorView.h"
#include "ui/editors/RhythmGuitarPatternEditorView.h"
#include "ui/timeline/TimelineHorizontalMouseController.h"
#include "ui/timeline/TimelineView.h"
#include "ui/toolbar/ToolbarView.h"

#include <QCloseEvent>
#include <algorithm>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QSessionManager>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quillaro {

namespace {

// A one-pixel line of translucent white, placed between the timeline scroll bar and the status
// line.
class Separator : public QWidget {
public:
    explicit Separator(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), colors::white(0.12));
    }
};

// The models of project persistence's current song; a command that needs one
// that is gone does nothing.
struct CurrentModels {
    TimelineModel* timeline = nullptr;
    FretboardModel* fretboard = nullptr;
    MIDIManager* midi = nullptr;

    // Reads the three models again on every call, so a command acts on whatever song is current
    // when it fires.
    static CurrentModels get()
    {
        ProjectManager& project = ProjectManager::shared();
        return {project.currentTimeline.data(), project.currentFretboard(), project.currentMIDI()};
    }
    // Commands that touch all three models run only when every one of them is present.
    bool complete() const { return timeline && fretboard && midi; }
};

// Adds a titled action with its shortcut and shortcut context. The menu is the connection's
// context object, so the command stops firing once the menu is destroyed.
QAction* addCommand(QMenu* menu, const QString& title, const QKeySequence& keys, std::function<void()> run,
                    Qt::ShortcutContext context = Qt::WindowShortcut)
{
    QAction* action = menu->addAction(title);
    action->setShortcut(keys);
    action->setShortcutContext(context);
    QObject::connect(action, &QAction::triggered, menu, [run = std::move(run)] { run(); });
    return action;
}

} // namespace

// Takes the toolbar's ideal width and the ideal height, caps each at the screen's size, keeps each
// at or above the minimum, and centres the result. For example, a toolbar width of 1600 on an area
// 1280 wide gives 1280, unless minimumWidth is larger.
QRect firstLaunchWindowGeometry(int toolbarIdealWidth, int idealHeight, const QRect& available)
{
    const int width = std::max(MainWindow::minimumWidth, std::min(toolbarIdealWidth, available.width()));
    const int height = std::max(MainWindow::minimumHeight, std::min(idealHeight, available.height()));
    QRect geometry(0, 0, width, height);
    geometry.moveCenter(available.center());
    // A screen smaller than the window shows its top-left corner.
    geometry.moveLeft(std::max(geometry.left(), available.left()));
    geometry.moveTop(std::max(geometry.top(), available.top()));
    return geometry;
}

// Slides the frame inside the area. Right and bottom are fitted first, so the left and top edges
// win when the frame is larger than the area, and the intersection cuts off what still hangs over.
// Example: a 900-tall frame at top 100, in an area with bottom 799, moves to top −100 and then
// back to 0, and is cut to a height of 800.
QRect fitWindowFrame(const QRect& frame, const QRect& available)
{
    QRect fitted = frame;
    fitted.moveRight(std::min(fitted.right(), available.right()));
    fitted.moveBottom(std::min(fitted.bottom(), available.bottom()));
    fitted.moveLeft(std::max(fitted.left(), available.left()));
    fitted.moveTop(std::max(fitted.top(), available.top()));
    return fitted.intersected(available);
}

// True only for an index that names an existing measure: nullopt, a negative index and an index
// past the end all give false. The unsigned comparison is reached only after the sign test, so the
// conversion cannot wrap.
bool measureEditBannerPresent(std::optional<std::int64_t> editingMeasureIndex, std::size_t measureCount)
{
    return editingMeasureIndex && *editingMeasureIndex >= 0
           && std::uint64_t(*editingMeasureIndex) < std::uint64_t(measureCount);
}

// The untitled project shows the bare program name; any other name follows the program name after
// a dash. A marker is appended while there are unsaved changes.
QString mainWindowTitle(const std::string& projectName, bool hasUnsavedChanges)
{
    QString title = projectName == ProjectManager::untitledProjectName
                        ? QStringLiteral("Quillaro")
                        : QStringLiteral("Quillaro - ") + QString::fromStdString(projectName);
    if (hasUnsavedChanges)
        title += QStringLiteral(" (未保存)");
    return title;
}

// The window owns its fretboard, timeline and termination objects, and only borrows the MIDI
// manager. The layout is built before placeWindow, because placeWindow measures the toolbar and
// the regions.
MainWindow::MainWindow(MIDIManager& midi, QWidget* parent)
    : QMainWindow(parent),
      midi_(midi),
      fretboard_(std::make_unique<FretboardModel>()),
      timeline_(std::make_unique<TimelineModel>()),
      termination_(std::make_unique<AppTermination>(midi))
{
    setObjectName(QStringLiteral("main"));
    installChordCellVoicingPopovers();
    ScrolledRowWheelGuard::install();
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
    buildLayout();
    buildMenus();
    placeWindow();

    ProjectManager& project = ProjectManager::shared();
    // The title follows the project name, the unsaved state and the file URL. The call that
    // follows sets the title for the current state.
    subscriptions_.add(observeAll([this] { updateTitle(); }, project.currentProjectName, project.hasUnsavedChanges,
                                  project.currentFileURL));
    updateTitle();
}

// Deleting the central widget inside the destructor body removes the views while fretboard_ and
// timeline_ still exist. Members are destroyed only after this body has run, and the base class's
// own cleanup comes later still.
MainWindow::~MainWindow()
{
    // The views watch the models: they go first.
    subscriptions_.clear();
    MelodyEditorPopoutController::shared().releaseEditor();
    delete takeCentralWidget();
}

// ---- Regions ----

QWidget* MainWindow::makeToolbarRegion()
{
    return new ToolbarView(
        ToolbarModels{*timeline_, *fretboard_, ProjectManager::shared(), midi_, AudioExporter::shared()});
}

QWidget* MainWindow::makeBannerRegion()
{
    return new UpperStudioMeasureEditBanner(*timeline_, *fretboard_, MelodyPatternPreviewPlayer::shared(),
                                            RhythmPatternPreviewPlayer::shared(),
                                            PercussionPatternPreviewPlayer::shared());
}

QWidget* MainWindow::makeFretboardRegion()
{
    // The MIDI manager goes to the view as a shared pointer taken from weak_from_this. That
    // pointer is empty when the manager is not held by a shared_ptr.
    return new FretboardEditorView(*fretboard_, *timeline_, midi_.weak_from_this().lock());
}

QWidget* MainWindow::makeMelodyEditorRegion()
{
    return new MelodyPatternEditorView(*timeline_, *fretboard_, false);
}

QWidget* MainWindow::makeRhythmEditorRegion()
{
    return new RhythmGuitarPatternEditorView(*timeline_, *fretboard_);
}

QWidget* MainWindow::makePercussionEditorRegion()
{
    return new PercussionPatternEditorView(*timeline_);
}

QWidget* MainWindow::makeTimelineRegion()
{
    return new TimelineView(*timeline_, fretboard_.get());
}

QWidget* MainWindow::makeScrollBarRegion()
{
    auto* bar = new TimelineHorizontalScrollBar(*timeline_, TimelineScrollController::shared());
    // Wheel input and middle-button drags over the bar scroll the timeline.
    new TimelineMouseScrollAnchor(*timeline_, TimelineMouseScrollZoneMode::horizontalOnly, bar);
    return bar;
}

QWidget* MainWindow::makeStatusLineRegion()
{
    // statusLine_ is kept for runStartUpSteps, which uses it on the first show.
    statusLine_ = new StatusLine(*timeline_, midi_);
    return statusLine_;
}

// ---- Layout ----

QWidget* MainWindow::makeUpperStudioRow()
{
    auto* row = new UpperStudioRow(makeFretboardRegion(), makeMelodyEditorRegion(), makeRhythmEditorRegion(),
                                   makePercussionEditorRegion());
    // Only the row scrolls sideways, and only while it cannot fit: the
    // banner and the timeline always span exactly the visible width.
    QScrollArea* scroll = makeSidewaysScrollArea(row, UpperStudioRow::height);
    scroll->setObjectName(QStringLiteral("upperStudioScrollArea"));
    // The fixed vertical policy keeps the row at its height; the stretch in the studio column
    // takes any spare height.
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return scroll;
}

void MainWindow::buildLayout()
{
    // Only root fills the window background. The studio's viewport and content leave their
    // backgrounds unfilled, so root's colour shows through them.
    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("root"));
    root->setAutoFillBackground(true);
    QPalette background = root->palette();
    background.setColor(QPalette::Window, colors::windowBackground());
    root->setPalette(background);

    auto* stack = new QVBoxLayout(root);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    toolbar_ = makeToolbarRegion();
    stack->addWidget(toolbar_);

    auto* scroll = new QScrollArea(root);
    // studio_ is kept so that idealHeight can measure the scroll area's content rather than the
    // scroll area itself.
    studio_ = scroll;
    scroll->setObjectName(QStringLiteral("studioScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The upper-studio row scrolls sideways by itself; the timeline scrolls
    // by its own scroll bar.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("studioContent"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 6, 14, 6);
    column->setSpacing(8);
    QWidget* banner = makeBannerRegion();
    banner->setParent(content);
    column->addWidget(banner);
    column->addWidget(makeUpperStudioRow());
    column->addWidget(makeTimelineRegion());
    // When the window is taller than the content, the stretch below the timeline takes the spare
    // height and keeps the regions at the top.
    column->addStretch(1);
    scroll->setWidget(content);
    // Stretch factor 1 gives the studio all the height left over by the fixed regions above and
    // below it.
    stack->addWidget(scroll, 1);

    stack->addWidget(makeScrollBarRegion());
    stack->addWidget(new Separator(root));
    stack->addWidget(makeStatusLineRegion());

    setCentralWidget(root);

    // The banner is there only while a measure of the song is open in the
    // upper studio.
    auto showBanner = [this, banner] {
        banner->setVisible(measureEditBannerPresent(timeline_->editingMeasureIndex.get(),
                                                    timeline_->blocks.get().size()));
    };
    // The banner is checked again when either value changes; the direct call then sets it for the
    // current state.
    subscriptions_.add(observeAll(showBanner, timeline_->editingMeasureIndex, timeline_->blocks));
    showBanner();
}

// ---- Menus ----

void MainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();

    QMenu* file = bar->addMenu(QStringLiteral("ファイル"));
    // Each file command reads the current models when it is triggered and does nothing unless all
    // three exist.
    actions_.newProject = addCommand(file, QStringLiteral("新規プロジェクト"), QKeySequence(Qt::CTRL | Qt::Key_N), [] {
        if (CurrentModels m = CurrentModels::get(); m.complete())
            ProjectManager::shared().newProject(*m.timeline, *m.fretboard, *m.midi);
    });
    actions_.open = addCommand(file, QStringLiteral("開く..."), QKeySequence(Qt::CTRL | Qt::Key_O), [] {
        if (CurrentModels m = CurrentModels::get(); m.complete())
            ProjectManager::shared().openProject(*m.timeline, *m.fretboard, *m.midi);
    });
    actions_.openRecent = file->addMenu(QStringLiteral("最近開いたプロジェクト"));
    // The recent-projects submenu is rebuilt each time it is about to show, so it reflects the
    // current list.
    connect(actions_.openRecent, &QMenu::aboutToShow, this, [this] { fillRecentMenu(); });
    file->addSeparator();
    actions_.save = addCommand(file, QStringLiteral("保存"), QKeySequence(Qt::CTRL | Qt::Key_S), [] {
        CurrentModels m = CurrentModels::get();
        if (!m.complete())
            return;
        ProjectManager& project = ProjectManager::shared();
        // A project that has a file is saved to that file; a project never saved goes through
        // saveProjectAs instead.
        if (const std::optional<QString> path = project.currentFileURL.get())
            project.saveProject(*path, *m.timeline, *m.fretboard, *m.midi);
        else
            project.saveProjectAs(*m.timeline, *m.fretboard, *m.midi);
    });
    actions_.saveAs = addCommand(file, QStringLiteral("名前をつけて保存..."),
                                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [] {
                                     if (CurrentModels m = CurrentModels::get(); m.complete())
                                         ProjectManager::shared().saveProjectAs(*m.timeline, *m.fretboard, *m.midi);
                                 });
    file->addSeparator();
    actions_.exportMP3 = addCommand(file, QStringLiteral("オーディオ書き出し (MP3 256kbps)..."),
                                    QKeySequence(Qt::CTRL | Qt::Key_E), [] {
                                        CurrentModels m = CurrentModels::get();
                                        // Exporting needs only the timeline and the MIDI manager,
                                        // so a missing fretboard does not block it.
                                        if (!m.timeline || !m.midi)
                                            return;
                                        AudioExporter::shared().presentExportMP3Panel(
                                            *m.timeline, *m.midi, ProjectManager::shared().currentProjectName.get());
                                    });
    file->addSeparator();
    actions_.revert = addCommand(file, QStringLiteral("最後に保存した状態に戻す"), QKeySequence(), [] {
        if (CurrentModels m = CurrentModels::get(); m.complete())
            ProjectManager::shared().revertToSaved(*m.timeline, *m.fretboard, *m.midi);
    });
    file->addSeparator();
    // Quit goes through close(), so it passes the same closeEvent check as closing the window.
    actions_.quit = addCommand(file, QStringLiteral("終了"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
    // QuitRole lets Qt move the action into the platform's application menu where one exists.
    actions_.quit->setMenuRole(QAction::QuitRole);

    QMenu* edit = bar->addMenu(QStringLiteral("編集"));
    actions_.undo = addCommand(edit, QStringLiteral("元に戻す (取り消す)"), QKeySequence(Qt::CTRL | Qt::Key_Z), [] {
        if (TimelineModel* timeline = CurrentModels::get().timeline)
            timeline->undo();
    });
    actions_.redo = addCommand(edit, QStringLiteral("やり直す"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [] {
        if (TimelineModel* timeline = CurrentModels::get().timeline)
            timeline->redo();
    });

    // Space and Return reach the timeline through its key filter, which sees
    // them first; the menu only shows them, so one press acts once.
    QMenu* play = bar->addMenu(QStringLiteral("再生"));
    actions_.togglePlay = addCommand(
        play, QStringLiteral("再生"), QKeySequence(Qt::Key_Space),
        [] {
            if (TimelineModel* timeline = CurrentModels::get().timeline)
                timeline->togglePlay();
        },
        Qt::WidgetShortcut);
    actions_.rewind = addCommand(
        play, QStringLiteral("先頭に戻る"), QKeySequence(Qt::Key_Return),
        [] {
            if (TimelineModel* timeline = CurrentModels::get().timeline)
                timeline->rewindToStart();
        },
        Qt::WidgetShortcut);
    play->addSeparator();
    // Created without a title; refreshMenus gives it a text that shows the current state.
    actions_.centerFollow = addCommand(play, QString(), QKeySequence(Qt::CTRL | Qt::Key_F), [] {
        if (TimelineModel* timeline = CurrentModels::get().timeline)
            timeline->isCenterFollowEnabled.set(!timeline->isCenterFollowEnabled.get());
    });
    actions_.gpuOverlay = addCommand(play, QString(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), [] {
        if (TimelineModel* timeline = CurrentModels::get().timeline)
            timeline->useGPUPlaybackOverlay.set(!timeline->useGPUPlaybackOverlay.get());
    });

    // Texts and enabled states are refreshed before any of these menus opens, and also whenever a
    // watched value changes.
    for (QMenu* menu : {file, edit, play})
        connect(menu, &QMenu::aboutToShow, this, [this] { refreshMenus(); });
    ProjectManager& project = ProjectManager::shared();
    subscriptions_.add(observeAll([this] { refreshMenus(); }, project.currentFileURL, project.recentProjects,
                                  AudioExporter::shared().isExporting, timeline_->isPlaying,
                                  timeline_->isCenterFollowEnabled, timeline_->useGPUPlaybackOverlay));
    refreshMenus();
}

// Reads the project's current timeline rather than timeline_. With no current timeline, each
// toggle shows its off text.
void MainWindow::refreshMenus()
{
    const ProjectManager& project = ProjectManager::shared();
    const TimelineModel* timeline = project.currentTimeline.data();
    // Revert is enabled only for a project that has a file.
    actions_.revert->setEnabled(project.currentFileURL.get().has_value());
    actions_.exportMP3->setEnabled(!AudioExporter::shared().isExporting.get());
    actions_.togglePlay->setText(timeline && timeline->isPlaying.get() ? QStringLiteral("停止")
                                                                       : QStringLiteral("再生"));
    actions_.centerFollow->setText(timeline && timeline->isCenterFollowEnabled.get()
                                       ? QStringLiteral("✓ センター追従スクロール (ON)")
                                       : QStringLiteral("センター追従スクロール (OFF)"));
    actions_.gpuOverlay->setText(timeline && timeline->useGPUPlaybackOverlay.get()
                                     ? QStringLiteral("✓ GPU高速再生描画 (スナップショット ON)")
                                     : QStringLiteral("GPU高速再生描画 (従来描画)"));
    // An empty recent list disables the submenu.
    actions_.openRecent->setEnabled(!project.recentProjects.get().empty());
}

// Adds one entry per recent path, titled by the file name alone. Each entry captures its full
// path, so two files with the same name in different folders each open their own file.
void MainWindow::fillRecentMenu()
{
    MenuItems items;
    for (const QString& path : ProjectManager::shared().recentProjects.get()) {
        items.push_back(MenuItem::makeAction(QFileInfo(path).fileName(), [path] {
            if (CurrentModels m = CurrentModels::get(); m.complete())
                ProjectManager::shared().openRecentProject(path, *m.timeline, *m.fretboard, *m.midi);
        }));
    }
    fillMenu(*actions_.openRecent, items);
}

// ---- Quitting ----

void MainWindow::closeEvent(QCloseEvent* event)
{
    // AppTermination decides. When it refuses, the ignored event keeps the window open. The popout
    // is closed and the geometry saved only when the close is accepted.
    if (termination_->requestTermination()) {
        MelodyEditorPopoutController::shared().close();
        rememberGeometry();
        event->accept();
    } else {
        event->ignore();
    }
}

// Saved geometry is used first. The first-launch size applies only when nothing is stored or the
// stored bytes fail to restore.
void MainWindow::placeWindow(std::optional<QRect> available)
{
    // Before the window is made, screen() is the one under its centre.
    auto area = [&] {
        const QScreen* screen = this->screen();
        return available ? *available : screen ? screen->availableGeometry() : QRect();
    };
    if (const auto saved = UserDefaults::standard().dataValue(geometryDefaultsKey)) {
        // The stored bytes are copied into a QByteArray for restoreGeometry.
        const QByteArray bytes(reinterpret_cast<const char*>(saved->data()), qsizetype(saved->size()));
        if (restoreGeometry(bytes)) {
            // Qt puts the frame back as it was, also where it no longer fits
            // (taller than the screen, or under a panel).
            const QRect screenArea = area();
            // A maximised or full-screen window is left as it was restored. The frame and client
            // rects give the margins, so the fitted frame can be turned back into the client
            // geometry that setGeometry expects. For example, a client top at 30 inside a frame
            // top at 0 gives a top margin of 30.
            if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && screenArea.isValid()) {
                const QRect frame = frameGeometry();
                const QRect client = geometry();
                const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                                       frame.right() - client.right(), frame.bottom() - client.bottom());
                setGeometry(fitWindowFrame(frame, screenArea).marginsRemoved(margins));
            }
            return;
        }
    }
    // With no valid screen area, the window keeps the default size set in the constructor.
    if (const QRect screenArea = area(); screenArea.isValid())
        setGeometry(firstLaunchWindowGeometry(toolbar_->sizeHint().width(), idealHeight(), screenArea));
}

// Adds up what each visible region asks for, using the studio content's hint so the studio needs
// no vertical scroll bar. It adds the menu bar's height unless the menu bar is native, plus the
// layout's margins and one spacing per gap between items.
int MainWindow::idealHeight() const
{
    int height = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
    QLayout* stack = centralWidget()->layout();
    // activate() brings the layout's hints up to date before they are read; this runs from the
    // constructor, before the first show.
    stack->activate();
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* region = stack->itemAt(i)->widget();
        if (!region || region->isHidden())
            continue;
        height += region == studio_ ? studio_->widget()->sizeHint().height() : region->sizeHint().height();
    }
    const QMargins margins = stack->contentsMargins();
    return height + margins.top() + margins.bottom() + stack->spacing() * std::max(0, stack->count() - 1);
}

void MainWindow::rememberGeometry() const
{
    const QByteArray bytes = saveGeometry();
    // Stored under the same key that placeWindow reads.
    UserDefaults::standard().setData(geometryDefaultsKey, std::string_view(bytes.constData(), bytes.size()));
}

void MainWindow::installTerminationSignal()
{
    // The signal object is a child of the window, so it lives exactly as long as the window.
    auto* signal = new TerminationSignal(this);
    // A logout or shutdown cannot wait for an answer: the quit steps write
    // the autosave (marked as holding unsaved changes) and the window closes
    // without asking, also while a question of the user's own quit is open.
    connect(signal, &TerminationSignal::received, this, [this] {
        termination_->runQuitSteps();
        close();
    });
}

// requestSessionEnd is told whether the user may be asked, and a refusal cancels the session end.
// After an interactive request, release() ends the interaction so the session manager can go on.
void MainWindow::handleSessionEnd(QSessionManager& manager)
{
    const bool mayAsk = manager.allowsInteraction();
    if (!termination_->requestSessionEnd(mayAsk))
        manager.cancel();
    if (mayAsk)
        manager.release();
}

// ---- Start-up ----

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Shows that come from the window system, such as restoring from minimised, are spontaneous
    // and skipped; the start-up steps wait for the program's own show.
    if (!event->spontaneous())
        runStartUpSteps();
}

void MainWindow::runStartUpSteps()
{
    // startedUp_ makes the steps run once, however many times the window is shown.
    if (startedUp_)
        return;
    startedUp_ = true;
    ProjectManager& project = ProjectManager::shared();
    // History is bound to the fretboard before the restore, and autosave is bound last, once the
    // restored session is in place.
    timeline_->bindFretboardForHistory(*fretboard_);
    project.restoreAutoSessionIfAvailable(*timeline_, *fretboard_, midi_);
    // A start notice left by the restore keeps the status line's start message on screen.
    if (project.startLeftNotice)
        statusLine_->keepStartMessage();
    project.bindAutoSave(*timeline_, *fretboard_, midi_);
}

void MainWindow::updateTitle()
{
    const ProjectManager& project = ProjectManager::shared();
    setWindowTitle(mainWindowTitle(project.currentProjectName.get(), project.hasUnsavedChanges.get()));
}

} // namespace quillaro
