/*
 * Google Test suites for the main window and the rules it uses. Pure functions (window title,
 * banner presence, launch arguments, first-launch geometry, editor width sharing) are checked
 * through parameter tables. The `MainWindowTest` fixture builds a `MainWindow` against the shared
 * `ProjectManager`, with `HookedDialogs` as the dialogs, and resets that singleton and the
 * autosave file around every test. Dialog answers are queued in `dialogs` before an action runs;
 * the action then takes them in order and leaves its requests in `dialogs`. Layout tests walk
 * widget trees with helpers such as `shownWhole` and `reachable`. Quit tests go through closing,
 * session end and SIGTERM, the last one also in a child run of this same test binary.
 */
#include "model/ProjectTestSupport.h"
#include "model/AudioExporter.h"
#include "platform/RecordingMIDIBackend.h"
#include "platform/UserDefaults.h"
#include "support/CaseName.h"
#include "support/PrivateJackServer.h"
#include "support/RunMainQueue.h"
#include "ui/AppTermination.h"
#include "ui/LaunchArguments.h"
#include "ui/MainWindow.h"
#include "ui/ProjectPanels.h"
#include "ui/StatusLine.h"
#include "ui/TerminationSignal.h"
#include "ui/TimelineHorizontalScrollBar.h"
#include "ui/TimelineKeyFilter.h"
#include "ui/UpperStudioMeasureEditBanner.h"
#include "ui/UpperStudioRow.h"
#include "ui/ChipButton.h"
#include "ui/timeline/TimelineHorizontalMouseController.h"
#include "ui/timeline/TimelineView.h"
#include "WidgetSnapshot.h"
#include "model/PlaybackControllers.h"
#include "ui/timeline/VirtualizedMeasureStrip.h"
#include "ui/timeline/TrackLaneRow.h"
#include "ui/fretboard/ChordDragChip.h"
#include "ui/fretboard/FretboardEditorView.h"
#include "ui/fretboard/FretboardGridView.h"
#include "ui/toolbar/MIDIExportGroup.h"
#include "ui/toolbar/ToolbarView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QWheelEvent>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolTip>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <vector>
#include <signal.h>

namespace quillaro {
namespace {

using testing::ScriptedDialogs;

// Scripted answers, with a hook that runs while the alert is "open".
class HookedDialogs final : public ProjectDialogs {
public:
    // Every override forwards to this script, so the answers a test queues and the requests it
    // inspects (panels, alerts, errors) live in one place whether or not a hook is set.
    ScriptedDialogs script;
    // Set by a test to act while the quit question is pending, for example to raise SIGTERM before
    // the scripted answer comes back.
    std::function<void()> whileAlertOpen;

    std::optional<QString> runProjectPanel(const PanelRequest& request) override
    {
        return script.runProjectPanel(request);
    }
    int runAlert(const AlertRequest& request) override
    {
        // `std::exchange` empties the hook before calling it, so it fires for one alert only, and
        // an alert opened from inside the hook does not run it again.
        if (whileAlertOpen)
            std::exchange(whileAlertOpen, {})();
        // The answer is returned only after the hook has run. Work done by the hook, such as a
        // termination it started, therefore happens before the window sees this answer.
        return script.runAlert(request);
    }
    void showError(const QString& message, const QString& informativeText) override
    {
        script.showError(message, informativeText);
    }
    bool hasVisibleWindow() override { return script.hasVisibleWindow(); }
    void activateMainWindow() override { script.activateMainWindow(); }
};

// ---- Pure rules ----

struct TitleCase {
    // `name` only tells the rows apart; the other fields are the input to `mainWindowTitle` and
    // the title expected from it.
    std::string name;
    std::string projectName;
    bool unsaved;
    QString title;
};

class WindowTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitleTest, FollowsNameAndUnsavedMark)
{
    // The untitled name alone gives the bare title with no dash, and the mark for unsaved changes
    // is appended after the name. A name that merely contains the untitled text counts as a real
    // name. An empty name still gets the separator, giving a title that ends in " - ".
    EXPECT_EQ(mainWindowTitle(GetParam().projectName, GetParam().unsaved), GetParam().title);
}

// Table order pairs a saved and an unsaved form for both the untitled name and a real name, then
// adds two edge names.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowTitleTest,
    ::testing::Values(TitleCase{"Untitled", "名称未設定", false, "Quillaro"},
                      TitleCase{"UntitledUnsaved", "名称未設定", true, "Quillaro (未保存)"},
                      TitleCase{"Named", "Song", false, "Quillaro - Song"},
                      TitleCase{"NamedUnsaved", "Song", true, "Quillaro - Song (未保存)"},
                      TitleCase{"NameContainingUntitled", "名称未設定 2", false, "Quillaro - 名称未設定 2"},
                      TitleCase{"EmptyName", "", false, "Quillaro - "}),
    test::CaseName());

struct BannerCase {
    std::string name;
    // Optional and signed, so the table can cover both "no measure being edited" and a negative
    // index.
    std::optional<std::int64_t> index;
    std::size_t count;
    bool present;
};

class BannerPresenceTest : public ::testing::TestWithParam<BannerCase> {};

TEST_P(BannerPresenceTest, OnlyForAnExistingMeasure)
{
    // Present only when the index exists and lies in [0, count). With count 4, 0 and 3 show the
    // banner; 4, 9 and -1 do not. With count 0 no index qualifies.
    EXPECT_EQ(measureEditBannerPresent(GetParam().index, GetParam().count), GetParam().present);
}

// The "EmptySong" row asks for index 0 when count is 0. It checks that the first index is not
// taken to exist on its own.
INSTANTIATE_TEST_SUITE_P(Table, BannerPresenceTest,
                         ::testing::Values(BannerCase{"NoIndex", std::nullopt, 4, false},
                                           BannerCase{"First", 0, 4, true},
                                           BannerCase{"Last", 3, 4, true},
                                           BannerCase{"AtCount", 4, 4, false},
                                           BannerCase{"Beyond", 9, 4, false},
                                           BannerCase{"Negative", -1, 4, false},
                                           BannerCase{"EmptySong", 0, 0, false}),
                         test::CaseName());

TEST(LaunchArgumentsTest, FirstDocumentAsAbsolutePath)
{
    // Relative paths resolve against the working directory, so each expected value here is built
    // from it rather than written out.
    const QString cwd = QDir::currentPath();
    // With only the program name there is no document.
    EXPECT_EQ(documentPathFromArguments({"quillaro"}), std::nullopt);
    // Only the first document argument is used; the second path is ignored.
    EXPECT_EQ(documentPathFromArguments({"quillaro", "/a/Song.qlr", "/b/Other.qlr"}), QString("/a/Song.qlr"));
    EXPECT_EQ(documentPathFromArguments({"quillaro", "Song.qlr"}), QDir::cleanPath(cwd + "/Song.qlr"));
    // Options such as `--verbose` are skipped, and `..` segments are cleaned: "/a/b/../Song.qlr"
    // becomes "/a/Song.qlr".
    EXPECT_EQ(documentPathFromArguments({"quillaro", "--verbose", "/a/b/../Song.qlr"}), QString("/a/Song.qlr"));
    // After `--`, an argument that starts with a dash is taken as a file name and resolved like
    // any relative path.
    EXPECT_EQ(documentPathFromArguments({"quillaro", "--", "-odd.qlr"}), QDir::cleanPath(cwd + "/-odd.qlr"));
    // A local file URL becomes its percent-decoded path, so "%20" turns into a space.
    EXPECT_EQ(documentPathFromArguments({"quillaro", "file:///a/My%20Song.qlr"}), QString("/a/My Song.qlr"));
    // A file URL that names a host yields no document, like an empty argument.
    EXPECT_EQ(documentPathFromArguments({"quillaro", "file://host/a.qlr"}), std::nullopt);
    EXPECT_EQ(documentPathFromArguments({"quillaro", ""}), std::nullopt);
}

// ---- The window ----

class MainWindowTest : public testing::CleanHomeTest {
protected:
    // Order matters. The manager is reset and its dialogs are set before the window exists, so
    // anything the window asks on construction or first show goes to `hooked`.
    void SetUp() override
    {
        CleanHomeTest::SetUp();
        pm().resetForTesting();
        // Removing the autosave keeps a song left by an earlier test from being restored into this
        // one.
        QFile::remove(ProjectManager::autoSaveURL());
        pm().setDialogs(&hooked);
        // The test MIDI manager has no virtual ports;
        // `StatusLineTellsOfTheVirtualPortsOnlyWhileTheyExist` asserts this.
        midi = testing::ProjectTest::makeMIDI();
        window = std::make_unique<MainWindow>(*midi);
    }
    void TearDown() override
    {
        // The window is destroyed first, while the manager and its dialogs still exist. Detaching
        // the dialogs afterwards means the shared manager holds no pointer to `hooked` once the
        // fixture's members are destroyed.
        window.reset();
        pm().resetForTesting();
        pm().setDialogs(nullptr);
        midi.reset();
        // Done again here so the next test, or the next process, starts without this test's
        // autosave.
        QFile::remove(ProjectManager::autoSaveURL());
        CleanHomeTest::TearDown();
    }

    static ProjectManager& pm() { return ProjectManager::shared(); }
    TimelineModel& timeline() { return window->timeline(); }
    const MainWindow::MenuActions& menu() { return window->menuActions(); }

    void showWindow()
    {
        window->show();
        testing::drainMainQueue();
    }
    // An edit that marks the project unsaved.
    void edit()
    {
        // One BPM step up is enough to count as a change.
        timeline().bpm.set(timeline().bpm.get() + 1);
        // The unsaved flag is set through the main queue rather than at once. The wait makes later
        // steps see it; if it never comes, the test stops here.
        ASSERT_TRUE(testing::runMainQueueUntil([&] { return pm().hasUnsavedChanges.get(); }));
    }
    // Paths inside the test's temporary folder, used as answers for the save and open panels and
    // for checking the files written.
    QString at(const std::string& name) const { return QString::fromStdString((folder / name).string()); }

    // The quit steps have run: playback stopped, autosave written, sound
    // engine shut down.
    bool quitStepsRan()
    {
        // All four must hold. `quitStepsDone` alone would not show that playback stopped, that the
        // engine began shutting down, or that the autosave file exists.
        return window->termination().quitStepsDone() && midi->isShuttingDown() && !timeline().isPlaying.get()
               && QFileInfo::exists(ProjectManager::autoSaveURL());
    }

    test::TempFolder folder;
    HookedDialogs hooked;
    // The scripted half of `hooked`, named for tests that only queue answers and read requests.
    ScriptedDialogs& dialogs = hooked.script;
    // Shared so that `MainWindow`, which takes the manager by reference, and the fixture's checks
    // use the same engine, and so it can outlive the window in `TearDown`.
    std::shared_ptr<MIDIManager> midi;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, StartUpBindsTheModelsOnceWhenShown)
{
    // The timeline is bound as soon as the window is built; the fretboard and MIDI manager are
    // bound only by the first show.
    EXPECT_EQ(pm().currentTimeline.data(), &timeline());
    EXPECT_EQ(pm().currentFretboard(), nullptr);
    showWindow();
    EXPECT_TRUE(window->hasRunStartUpSteps());
    EXPECT_EQ(pm().currentFretboard(), &window->fretboard());
    EXPECT_EQ(pm().currentMIDI(), midi.get());
    // The restored song is not marked unsaved; the first edit is.
    EXPECT_FALSE(pm().hasUnsavedChanges.get());
    // `edit` asserts that the first change does mark the project unsaved.
    edit();
}

TEST_F(MainWindowTest, TitleFollowsTheProject)
{
    showWindow();
    // With the untitled project the title carries no name.
    EXPECT_EQ(window->windowTitle(), "Quillaro");
    edit();
    EXPECT_EQ(window->windowTitle(), "Quillaro (未保存)");
    // The panel answer must be queued before `save` runs, because with no file yet the save asks
    // for a path.
    dialogs.panelAnswers.push_back(at("Tune.qlr"));
    menu().save->trigger();
    // Saving clears the unsaved mark and gives the project the file's base name without ".qlr".
    EXPECT_EQ(window->windowTitle(), "Quillaro - Tune");
    edit();
    EXPECT_EQ(window->windowTitle(), "Quillaro - Tune (未保存)");
}

struct FirstLaunchCase {
    std::string name;
    // The toolbar's natural width, which the window takes when the screen allows.
    int toolbarWidth;
    int idealHeight;
    QRect available;
    // Expected rectangle: the row width and ideal height, at least 1000×700, at most the available
    // area, centred in it.
    QRect geometry;
};

class FirstLaunchGeometryTest : public ::testing::TestWithParam<FirstLaunchCase> {};

TEST_P(FirstLaunchGeometryTest, RowWidthAndIdealHeightWithinTheScreen)
{
    const FirstLaunchCase& c = GetParam();
    // Examples from the table. "WideScreen": (1920−1700)/2 = 110 and (1080−740)/2 = 170.
    // "PanelAtTheTop": 32 + (1048−740)/2 = 186. "NarrowRow": 900 is raised to 1000, so x =
    // (1920−1000)/2 = 460. "ShortContent": 500 is raised to 700, so y = (1080−700)/2 = 190.
    EXPECT_EQ(firstLaunchWindowGeometry(c.toolbarWidth, c.idealHeight, c.available), c.geometry);
}

// "SecondScreen" centres within the available rectangle, not from 0: 1920 + (2560−1700)/2 = 2350.
// "NeverBelowTheMinimum" keeps 1000×700 even on an 800×600 screen, going past its edges.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstLaunchGeometryTest,
    ::testing::Values(FirstLaunchCase{"WideScreen", 1700, 740, {0, 0, 1920, 1080}, {110, 170, 1700, 740}},
                      FirstLaunchCase{"PanelAtTheTop", 1700, 740, {0, 32, 1920, 1048}, {110, 186, 1700, 740}},
                      FirstLaunchCase{"NarrowerThanTheRow", 1700, 740, {0, 0, 1366, 768}, {0, 14, 1366, 740}},
                      FirstLaunchCase{"DefaultSizedScreen", 1700, 740, {0, 0, 1080, 740}, {0, 0, 1080, 740}},
                      FirstLaunchCase{"NeverBelowTheMinimum", 1700, 740, {0, 0, 800, 600}, {0, 0, 1000, 700}},
                      FirstLaunchCase{"NarrowRow", 900, 740, {0, 0, 1920, 1080}, {460, 170, 1000, 740}},
                      FirstLaunchCase{"SecondScreen", 1700, 740, {1920, 0, 2560, 1440}, {2350, 350, 1700, 740}},
                      FirstLaunchCase{"TallContent", 1700, 960, {0, 0, 1920, 1080}, {110, 60, 1700, 960}},
                      FirstLaunchCase{"TallerThanTheScreen", 1700, 960, {0, 0, 1366, 768}, {0, 0, 1366, 768}},
                      FirstLaunchCase{"ShortContent", 1700, 500, {0, 0, 1920, 1080}, {110, 190, 1700, 700}}),
    test::CaseName());

struct WidthShareCase {
    std::string name;
    int width;
    // One width per editor in row order; index 0 is the fretboard editor, as the layout test reads
    // it with `editors()[0]`.
    std::array<int, 4> widths;
};

class UpperStudioWidthTest : public ::testing::TestWithParam<WidthShareCase> {};

TEST_P(UpperStudioWidthTest, BoundedEditorsAtTheirIdealsAndTheRestShared)
{
    // By the table's numbers the minimums are 320, 270, 270 and 260 (sum 1120). Room above 1120
    // first raises editors 2 and 3 towards 330 and 320, split evenly: 1180 gives 300 and 290.
    // Beyond 1240 the leftover is split between editors 0 and 1: 1600 adds 180 to each. An odd
    // pixel goes to editor 0 (1241 gives 321).
    EXPECT_EQ(shareEditorWidths(UpperStudioRow::bounds, GetParam().width), GetParam().widths);
}

// Below the minimums ("BelowTheMinimums", 900) the minimums are still returned; their total
// exceeds the width, and the row is left to scroll.
INSTANTIATE_TEST_SUITE_P(Table, UpperStudioWidthTest,
                         ::testing::Values(WidthShareCase{"BelowTheMinimums", 900, {320, 270, 270, 260}},
                                           WidthShareCase{"AtTheMinimums", 1120, {320, 270, 270, 260}},
                                           WidthShareCase{"TowardsTheIdeals", 1180, {320, 270, 300, 290}},
                                           WidthShareCase{"AtTheIdeals", 1240, {320, 270, 330, 320}},
                                           WidthShareCase{"LeftoverShared", 1600, {500, 450, 330, 320}},
                                           WidthShareCase{"OddLeftover", 1241, {321, 270, 330, 320}},
                                           WidthShareCase{"Wide", 3000, {1200, 1150, 330, 320}}),
                         test::CaseName());

TEST_F(MainWindowTest, LayoutKeepsTheMinimumSizeAndTheWidthTable)
{
    // Same minimum that the first-launch and remembered-geometry cases clamp to.
    EXPECT_EQ(window->minimumSize(), QSize(1000, 700));
    auto* row = window->findChild<UpperStudioRow*>();
    ASSERT_NE(row, nullptr);
    // Found by object name: the upper row's own scroll area and the outer studio area must not be
    // confused.
    auto* rowScroll = window->findChild<QScrollArea*>("upperStudioScrollArea");
    auto* studio = window->findChild<QScrollArea*>("studioScrollArea");
    ASSERT_NE(rowScroll, nullptr);
    for (int width : {1000, 1190, 1600, 2400}) {
        window->resize(width, 800);
        showWindow();
        // Three spacings separate the four editors, so they are taken from the viewport before the
        // widths are shared.
        const int room = rowScroll->viewport()->width() - 3 * UpperStudioRow::spacing;
        // `currentBounds` is used instead of the static `bounds` because the fretboard's minimum
        // follows its header; the later part of this test compares the two.
        const std::array<EditorWidthBounds, 4> bounds = row->currentBounds();
        const std::array<int, 4> expected = shareEditorWidths(bounds, room);
        for (std::size_t i = 0; i < 4; ++i) {
            // The row's height is fixed at 230 whatever its width.
            EXPECT_EQ(row->editors()[i]->height(), 230) << width;
            EXPECT_EQ(row->editors()[i]->width(), expected[i]) << width << " editor " << i;
        }
        // Only the row scrolls sideways, and only while it cannot fit.
        const bool fits = room >= bounds[0].minimum + 270 + 270 + 260;
        EXPECT_EQ(rowScroll->horizontalScrollBar()->isVisible(), !fits) << width;
        // A visible horizontal bar adds its own height below the fixed row height.
        EXPECT_EQ(rowScroll->height(), fits ? 230 : 230 + rowScroll->horizontalScrollBar()->height()) << width;
        EXPECT_FALSE(studio->horizontalScrollBar()->isVisible()) << width;
        // The studio's content follows the viewport's width, so only the upper row ever scrolls
        // sideways.
        EXPECT_EQ(studio->widget()->width(), studio->viewport()->width()) << width;
    }

    // A header that grows (a longer name, the selection controls, a longer
    // width label) leaves the fretboard's minimum as it is; at this width the
    // row scrolls.
    window->resize(1190, 800);
    // The resize is applied before the fretboard's minimum is sampled as the reference.
    testing::drainMainQueue();
    QWidget* fretboard = row->editors()[0];
    const int before = fretboard->minimumSizeHint().width();
    // The frets go from all muted to a fretted chord so that the chord chip's name changes from
    // the state the window started with.
    window->fretboard().frets.set({-1, -1, -1, -1, -1, -1});
    window->fretboard().frets.set({-1, 3, 2, 0, 1, 0});
    window->fretboard().selectedStrings.set({1, 2, 3});
    window->timeline().editorMeasureLengthDivisor.set(5);
    testing::drainMainQueue();
    QCoreApplication::processEvents();
    // The minimum stays put while the header's contents grow, so the editors around it never
    // shift.
    EXPECT_EQ(fretboard->minimumSizeHint().width(), before);
    EXPECT_EQ(row->currentBounds()[0].minimum, before);
    EXPECT_EQ(fretboard->width(), before);
    // At 1190 the four minimums plus spacing no longer fit, so the row's own bar shows.
    EXPECT_TRUE(rowScroll->horizontalScrollBar()->isVisible());
}

struct StillRowCase {
    std::string name;
    int width;
    // Names of the chords in `chords` whose chip is narrower than its natural width at this window
    // width.
    std::set<std::string> cutNames; // of the chords built below
};

class UpperStudioStillTest : public MainWindowTest, public ::testing::WithParamInterface<StillRowCase> {};

// Chords built string by string on the grid, as a user builds them: at a
// window width that stays, no editor of the upper-studio row and no fret
// moves, whatever the chord chip, the selection controls and the width label
// show. A name cut to the chip has its whole text as tooltip.
TEST_P(UpperStudioStillTest, EditorsAndFretsStayWhileChordsAreBuilt)
{
    // The height is held at 768 for both widths, so only the width differs between the cases.
    window->resize(GetParam().width, 768);
    showWindow();
    auto* row = window->findChild<UpperStudioRow*>();
    auto* editor = window->findChild<FretboardEditorView*>();
    ASSERT_NE(row, nullptr);
    ASSERT_NE(editor, nullptr);
    // The grid takes the clicks; the chip shows the chord's name and, when cut, a tooltip.
    FretboardGridView& grid = *editor->grid();
    ChordDragChip& chip = *editor->chordChip();

    // "x,y wxh" of each editor in the window.
    const auto editorBoxes = [&] {
        // Positions are turned into strings so a mismatch prints readable boxes for every editor.
        std::vector<std::string> boxes;
        for (QWidget* e : row->editors()) {
            const QPoint at = e->mapTo(window.get(), QPoint(0, 0));
            boxes.push_back(
                QString("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(e->width()).arg(e->height()).toStdString());
        }
        return boxes;
    };
    const auto fret3X = [&] {
        // `dotCenter` gives canvas coordinates; adding `canvasOrigin` gives the point in the grid
        // widget, which is then mapped into the window to follow fret 3 of string 0.
        return grid.mapTo(window.get(), (FretboardGridView::canvasOrigin() + grid.geometry().dotCenter(0, 3)).toPoint())
            .x();
    };
    const std::vector<std::string> boxes = editorBoxes();
    const int fret3 = fret3X();
    // The main queue is drained first because model changes reach the widgets through it;
    // processing events then lets the resulting layout and paint requests run.
    const auto settle = [&] {
        testing::drainMainQueue();
        QCoreApplication::processEvents();
    };
    const auto expectStill = [&](const std::string& step) {
        // Every check waits for the widgets to settle; comparing before that could miss a move
        // that comes one queue pass later.
        settle();
        EXPECT_EQ(editorBoxes(), boxes) << step;
        EXPECT_EQ(fret3X(), fret3) << step;
        // A chip narrower than its natural width is showing a cut name.
        const bool cut = chip.width() < chip.sizeHint().width();
        const QString name = QString::fromStdString(editor->displayName());
        // The tooltip contains the name exactly when the chip is cut, so an uncut chip must not
        // repeat its name there.
        EXPECT_EQ(chip.toolTip().contains(name), cut) << step << ": the name in the tooltip only when cut";
        if (cut) {
            // When cut, the whole name forms the tooltip's first line, followed by the rest of the
            // tooltip.
            EXPECT_TRUE(chip.toolTip().startsWith(name + "\n")) << step;
        }
    };
    const auto click = [&](QPointF at, Qt::KeyboardModifiers keys = {}) {
        // Clicks go to the grid at integer points, with optional modifiers for the shift-click
        // selection.
        QTest::mouseClick(&grid, Qt::LeftButton, keys, at.toPoint());
    };
    const auto dot = [&](int string, int fret) {
        // Grid-local centre of a fret dot, in the same frame as `openMuteButtonRect` uses for fret
        // 0.
        return FretboardGridView::canvasOrigin() + grid.geometry().dotCenter(string, fret);
    };

    // Each row lists six frets, string 0 first, where −1 is muted and 0 open, followed by the name
    // `displayName` must give for it. The last two rows have no named chord and fall back to their
    // frets.
    const struct {
        std::vector<int> frets;
        std::string name;
    } chords[] = {
        {{-1, 3, 2, 0, 1, 0}, "C_1"},
        {{3, 3, 2, 4, 5, -1}, "Cmaj7/G"},
        {{3, 2, -1, 0, 1, 3}, "3-2-x-0-1-3"},
        {{11, 11, 11, 12, 12, 12}, "11-11-11-12-12-12"},
    };
    // Collected while building and compared with the case's set at the end, so a name cut at one
    // width and not the other shows up.
    std::set<std::string> cutNames;
    for (const auto& chord : chords) {
        // Muting everything first makes each chord start from the same state; strings at −1 then
        // need no click at all.
        QTest::mouseClick(editor->muteAllButton(), Qt::LeftButton);
        expectStill(chord.name + ": all muted");
        for (int s = 0; s < 6; ++s) {
            const int fret = chord.frets[std::size_t(s)];
            // An open string is set with its open/mute button, a fretted one with its dot.
            if (fret == 0)
                click(FretboardGridView::openMuteButtonRect(s).center());
            else if (fret > 0)
                click(dot(s, fret));
            expectStill(chord.name + ": string " + std::to_string(s));
        }
        // Checks that the clicks built exactly the listed frets before the name is trusted.
        ASSERT_EQ(window->fretboard().frets.get(), chord.frets);
        ASSERT_EQ(editor->displayName(), chord.name);
        // Sampled after the chord is complete, with the same test as `expectStill` uses.
        if (chip.width() < chip.sizeHint().width())
            cutNames.insert(chord.name);
        // A shift-click selects a dot and shows the selection controls; a
        // click clears the selection.
        if (const auto fretted = std::find_if(chord.frets.begin(), chord.frets.end(), [](int f) { return f > 0; });
            fretted != chord.frets.end()) {
            // Index of the first fretted string; every chord in the table has one, so the
            // selection step runs for each.
            const int s = int(fretted - chord.frets.begin());
            // A shift-click selects that string's dot, which makes the selection controls appear
            // in the header.
            click(dot(s, *fretted), Qt::ShiftModifier);
            ASSERT_FALSE(window->fretboard().validSelectedStrings().empty());
            expectStill(chord.name + ": selected");
            // A plain click on the same dot clears the selection; the header shrinks back and
            // nothing may move.
            click(dot(s, *fretted));
            ASSERT_TRUE(window->fretboard().validSelectedStrings().empty());
        }
        // Divisor 5 gives a longer width label than divisor 1; both are checked so growing and
        // shrinking are covered.
        window->timeline().editorMeasureLengthDivisor.set(5);
        expectStill(chord.name + ": width 1/5");
        window->timeline().editorMeasureLengthDivisor.set(1);
        expectStill(chord.name + ": width 1");
    }
    // At 1366 only the longest fret-list name is cut; at 1920 none are.
    EXPECT_EQ(cutNames, GetParam().cutNames);
}

// Two window widths: one where the row scrolls and the chip is narrower, and one wide enough for
// every name.
INSTANTIATE_TEST_SUITE_P(Widths, UpperStudioStillTest,
                         ::testing::Values(StillRowCase{"Laptop1366", 1366, {"11-11-11-12-12-12"}},
                                           StillRowCase{"Wide1920", 1920, {}}),
                         test::CaseName());

TEST_F(MainWindowTest, StatusLineShowsEachKindWithItsLookAndTheWholeText)
{
    // Each message is paired with the kind `statusKindOf` gives it. Server messages of the same
    // family can be warnings or errors depending on what follows the colon, so the whole text
    // decides, not just its start.
    const std::pair<std::string, StatusKind> kinds[] = {
        {"保存エラー: No space left on device", StatusKind::error},
        {"自動保存エラー: disk full", StatusKind::error},
        {"パターン保存失敗: Permission denied", StatusKind::error},
        {"MIDI書き出し失敗: x", StatusKind::error},
        {"JACKサーバーに再接続しました: 内蔵音源の出力に失敗したためオフにしました (x)", StatusKind::error},
        {"JACKサーバーが応答しません: MIDI出力と内蔵音源はサーバーが応答すると自動で接続します",
         StatusKind::warning},
        {"JACKサーバーが停止しました: MIDI出力と内蔵音源はサーバーが戻ると自動で再接続します",
         StatusKind::warning},
        {"JACKサーバーが見つかりません: MIDI出力と内蔵音源はサーバーが見つかると自動で接続します",
         StatusKind::warning},
        {"JACKサーバーに再接続しました: MIDIポートの作成に失敗しました (Quillaro Out)。内蔵音源の出力は元に戻しました",
         StatusKind::error},
        {"⚠️ LV2音源「x」の音色設定を取得できなかったため、前回保存した設定を保持しました", StatusKind::warning},
        {"プロジェクト「Song」を保存しました", StatusKind::success},
        {"新規プロジェクトを作成しました", StatusKind::success},
        {"JACKサーバーが応答しました: MIDIポートと内蔵音源の出力を開きました", StatusKind::success},
    };
    // The classification is a pure rule and is checked before the window is shown.
    for (const auto& [message, kind] : kinds)
        EXPECT_EQ(statusKindOf(message), kind) << message;

    // At 1366 the status line is narrow enough to cut the longer messages.
    window->resize(1366, 740);
    showWindow();
    auto* status = window->findChild<StatusLine*>();
    ASSERT_NE(status, nullptr);
    StatusChip* chip = status->statusChip();
    // What hovering the chip shows: its tooltip, or nothing.
    const auto hovered = [&] {
        // Hiding is not immediate, so the wait ensures the next hover reads a new tooltip rather
        // than the previous one.
        QToolTip::hideText(); // hides after a short delay
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        const QPoint inside(chip->width() / 2, chip->height() / 2);
        // A tooltip help event at the chip's centre, sent as a hover would send it, so the chip's
        // own tooltip handling decides what shows.
        QHelpEvent hover(QEvent::ToolTip, inside, chip->mapToGlobal(inside));
        QApplication::sendEvent(chip, &hover);
        // An empty string stands for "no tooltip shown".
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    // The server's warning comes while no ports exist, which leaves the line
    // without the ports' hint.
    const std::string warning = "JACKサーバーが応答しません: MIDI出力と内蔵音源はサーバーが応答すると自動で接続します";
    struct Case {
        const char* what;
        std::string message;
        // While the ports exist their hint takes part of the line, leaving the chip less room.
        bool ports; // the ports' hint takes its room on the line
        // Whether the chip must show a shortened message and offer the whole one as tooltip.
        bool cut;
    };
    // The same server warning appears twice: cut while the ports' hint takes room, whole without
    // it.
    const Case cases[] = {
        {"a save failure wider than the line",
         "保存エラー: 「/home/user/ドキュメント/Quillaro/Projects/song.qlr」に書き込めません: "
         "デバイスに空き容量がありません",
         true, true},
        {"longer than the chip draws", "プロジェクト読込エラー: " + std::string(5000, 'x'), true, true},
        {"a warning beside the ports' hint", warning, true, true},
        {"the server's warning without ports", warning, false, false},
        {"a message that fits", "プロジェクト「Song」を保存しました", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The port state is set before the message so the chip is sized against the right room.
        midi->isVirtualPortActive.set(c.ports);
        timeline().statusMessage.set(c.message);
        QCoreApplication::processEvents();
        // A message counts as cut either when the chip is narrower than its natural width or when
        // the text it holds differs from the message, as with the 5000-character one.
        EXPECT_EQ(chip->width() < chip->sizeHint().width() || chip->message().toStdString() != c.message, c.cut);
        // The tooltip carries the whole message only when cut, and is empty otherwise.
        EXPECT_EQ(chip->toolTip().toStdString(), c.cut ? c.message : "");
        // Qt shows no tip of thousands of characters on one line.
        if (c.message.size() < 1000)
            EXPECT_EQ(hovered(), c.cut ? c.message : "");
    }
    // Set again, away from the table, to check the stored text itself: the chip keeps at most 300
    // characters and ends them with an ellipsis.
    timeline().statusMessage.set("プロジェクト読込エラー: " + std::string(5000, 'x'));
    EXPECT_LE(chip->message().size(), 300);
    EXPECT_TRUE(chip->message().endsWith(QStringLiteral("…")));
    // Hides the tooltip so it does not remain for the next test.
    QToolTip::hideText();
}

// The hint at the right end of the status line tells that the virtual ports
// run: only while they exist.
TEST_F(MainWindowTest, StatusLineTellsOfTheVirtualPortsOnlyWhileTheyExist)
{
    struct Case {
        const char* what;
        std::shared_ptr<MIDIManager> manager;
        bool shown;
    };
    // The fixture's manager has no ports; a manager built on the recording backend and synth does,
    // as the assert in the loop confirms.
    const Case cases[] = {
        {"no server: no ports", midi, false},
        {"ports made", std::make_shared<MIDIManager>(std::make_unique<RecordingMIDIBackend>(),
                                                     std::make_unique<testing::RecordingSynth>()),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the premise of each case: the hint must follow the manager's state, so the state
        // is checked first.
        ASSERT_EQ(c.manager->isVirtualPortActive.get(), c.shown);
        // A status line built apart from the window, on the case's manager, so the hint depends
        // only on that manager.
        StatusLine line(timeline(), *c.manager);
        line.resize(1366, 30);
        line.show();
        QCoreApplication::processEvents();
        // The hint's visibility follows the manager's `isVirtualPortActive`.
        EXPECT_EQ(line.hint()->isVisible(), c.shown);
    }
    // Ports that come up later show it then, and hide it again when they go.
    StatusLine line(timeline(), *midi);
    // Shown before the ports change, so the following checks see the hint react to changes and not
    // to its first layout.
    line.show();
    midi->isVirtualPortActive.set(true);
    // Checked without processing events: the hint follows the port state at once.
    EXPECT_TRUE(line.hint()->isVisible());
    midi->isVirtualPortActive.set(false);
    EXPECT_FALSE(line.hint()->isVisible());
}

// What the start told of the project (here that the file given at start
// could not be read) stays on the status line while no JACK server answers:
// the hint that is gone tells of the server meanwhile. A later message takes
// its place, a server's arrival or loss included.
TEST_F(MainWindowTest, TheStartsOwnMessageStaysWhileNoServerAnswers)
{
    {
        // Text that is not a project, so opening it fails with a read error.
        QFile broken(at("broken.qlr"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a project");
    }
    // Given to the manager before the window shows, so the failed open happens at start and its
    // message becomes the start message.
    pm().handleExternalOpenURL(at("broken.qlr")); // as the file manager starts it
    showWindow();
    // The condition is never met, so this waits the full 1200 for the server search to finish once
    // and post its own message.
    testing::runMainQueueUntil([] { return false; }, 1200); // the search looks for the server once
    auto* status = window->findChild<StatusLine*>();
    ASSERT_NE(status, nullptr);
    // The read error is still the timeline's message, so the server search did not overwrite it.
    const std::string readError = timeline().statusMessage.get();
    EXPECT_TRUE(readError.starts_with("プロジェクト読込エラー: ")) << readError;
    EXPECT_EQ(status->statusChip()->message().toStdString(), readError);
    // No ports exist, so the hint is hidden; its room stays free.
    EXPECT_FALSE(status->hint()->isVisible());

    const std::string noServer = "JACKサーバーが見つかりません: MIDI出力と内蔵音源はサーバーが見つかると自動で接続します";
    const std::string answered = "JACKサーバーが応答しました: MIDIポートと内蔵音源の出力を開きました";
    const std::string stopped = "JACKサーバーが停止しました: MIDI出力と内蔵音源はサーバーが戻ると自動で再接続します";
    struct Later {
        bool fromServer;
        std::string text;
    };
    struct Case {
        const char* what;
        std::vector<Later> later;
        std::string shown;
    };
    // A server that is missing or does not answer leaves the read error in place. A server that
    // answered, a lost server, or any message from the user ends the hold, and what comes after it
    // shows.
    const Case cases[] = {
        {"no server yet", {{true, noServer}}, readError},
        {"a server that does not answer",
         {{true, "JACKサーバーが応答しません: MIDI出力と内蔵音源はサーバーが応答すると自動で接続します"}},
         readError},
        {"a server answers", {{true, answered}, {true, noServer}}, noServer},
        {"a server is lost", {{true, stopped}}, stopped},
        {"a message of the user's, then no server", {{false, "保存しました"}, {true, noServer}}, noServer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the read error with the hold set again, so one case's later
        // messages do not affect the next.
        timeline().statusMessage.set(readError);
        // Marks the current message as the start message that server messages must not replace.
        status->keepStartMessage();
        for (const Later& l : c.later)
            (l.fromServer ? midi->serverMessage : timeline().statusMessage).set(l.text);
        EXPECT_EQ(status->statusChip()->message().toStdString(), c.shown);
    }
}

// At a rate the internal sound can't play, a click on its switch leaves it
// off as nothing is heard, keeps the wish to hear it for when the sound can
// be, and says why again.
TEST_F(MainWindowTest, TheSoundSwitchStaysOffWhileTheSoundCannotBeHeardAndSaysWhy)
{
    // A private server at 192000 Hz makes the internal sound's output fail, while the virtual
    // ports still work.
    testing::PrivateJackServer server;
    server.setSampleRate(192000);
    ASSERT_TRUE(server.start()) << server.log();
    const std::shared_ptr<MIDIManager> rated = MIDIManager::makeSystemManager();
    ASSERT_TRUE(testing::runMainQueueUntil(
        [&] { return rated->isVirtualPortActive.get() && !rated->internalAudioEnabled.get(); }));
    StatusLine line(timeline(), *rated);
    line.show();
    // A user message set beforehand, so the check below shows the switch's reason replacing it.
    timeline().statusMessage.set("保存しました");
    // The click asks for the sound; with no working output it is refused.
    line.internalAudioSwitch()->click();
    EXPECT_FALSE(line.internalAudioSwitch()->isChecked());
    EXPECT_TRUE(line.volumeSlider()->isHidden());
    EXPECT_FALSE(rated->internalAudioEnabled.get());
    // The wish is stored apart from the state, so the sound can come on when the output works
    // later.
    EXPECT_TRUE(rated->internalAudioSetting()) << "the wish is kept, as a project keeps it";
    // The reason names the failing output and the sample rate of the private server.
    EXPECT_EQ(line.statusChip()->message().toStdString(),
              "内蔵音源をオンにできません: 出力に失敗しています (サンプルレート 192000 Hz に未対応)");
    // The manager is shut down here, while the private server still runs; the server is declared
    // earlier in this test, so it is destroyed after this point.
    rated->shutdownForAppTermination();
}

// The whole widget lies inside every widget above it (so on screen, not
// scrolled or cut off).
bool shownWhole(const QWidget* widget)
{
    // A missing or hidden widget is never counted as shown.
    if (!widget || !widget->isVisible())
        return false;
    // Rectangles are compared in the window's coordinates, so each ancestor's box is mapped there
    // too.
    const QWidget* window = widget->window();
    const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
        // The window itself is clipped by its own rect, whose origin is 0,0 in its own
        // coordinates. Every other ancestor is mapped into the window first.
        const QRect clip = above == window ? above->rect() : QRect(above->mapTo(window, QPoint(0, 0)), above->size());
        // Any ancestor that does not contain the widget's whole box means part of the widget is
        // scrolled away or cut off.
        if (!clip.contains(rect))
            return false;
    }
    return true;
}

// The top `height` of the widget lies inside every widget above it.
bool topShown(const QWidget* widget, int height)
{
    // Same walk as in `shownWhole`, but only the top `height` pixels must fit; this suits widgets
    // whose lower part may lie below the fold.
    const QWidget* window = widget->window();
    const QRect rect(widget->mapTo(window, QPoint(0, 0)), QSize(widget->width(), height));
    for (const QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
        const QRect clip = above == window ? above->rect() : QRect(above->mapTo(window, QPoint(0, 0)), above->size());
        if (!clip.contains(rect))
            return false;
    }
    // Visibility is checked last, so an invisible widget fails even when its box fits.
    return widget->isVisible();
}

// A turn of the mouse wheel at the centre of `target`, delivered as the
// window system delivers it: passed on to the widgets above until one takes it.
void turnWheel(QWidget* target, QPoint angle)
{
    // The event is aimed at the centre of `target`, in its local coordinates and in global ones.
    const QPointF local = QPointF(target->rect().center());
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Marked spontaneous so the application treats it as a window-system event; passing through
    // `notify` lets an ancestor receive the event when the target ignores it.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);
}

// A visible scroll bar moves the area: its own, or one beside it that follows
// it.
bool hasVisibleScrollBar(const QScrollArea& area)
{
    const QScrollBar* own = area.horizontalScrollBar();
    // The area's own bar, when shown, is enough.
    if (own->isVisible())
        return true;
    // Otherwise a direct sibling bar shown next to the area counts when its range matches the
    // area's own. A maximum above 0 is required so an empty bar does not match.
    for (const QScrollBar* bar : area.parentWidget()->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly))
        if (bar->isVisible() && bar->maximum() == own->maximum() && bar->maximum() > 0)
            return true;
    return false;
}

// On screen, or brought there through a visible scroll bar of the area that
// holds it (scrolled back afterwards).
bool reachable(QWidget* widget)
{
    if (shownWhole(widget))
        return true;
    // The walk stops at the first enclosing scroll area that has a visible bar; areas without one
    // are skipped.
    for (QWidget* above = widget ? widget->parentWidget() : nullptr; above; above = above->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(above);
        if (!area || !hasVisibleScrollBar(*area))
            continue;
        // The horizontal position is recorded so the check leaves the area scrolled as it was.
        const int before = area->horizontalScrollBar()->value();
        // Scrolls the area with no margins, as far as needed to show the widget.
        area->ensureWidgetVisible(widget, 0, 0);
        const bool whole = shownWhole(widget);
        area->horizontalScrollBar()->setValue(before);
        // The answer comes from the first area that could scroll; outer areas are not tried.
        return whole;
    }
    return false;
}

bool isControl(const QWidget* widget)
{
    // Buttons, combo boxes and MIDI drag sources are the controls a user must be able to reach.
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget)
           || qobject_cast<const MIDIDragSource*>(widget);
}

QString nameOf(const QWidget* widget)
{
    // Only buttons contribute text; other controls are named by class alone.
    const QString text = qobject_cast<const QAbstractButton*>(widget) ? static_cast<const QAbstractButton*>(widget)->text()
                                                                      : QString();
    // The object name is used when present; otherwise class name and text, enough to tell the lost
    // controls apart in a failure message.
    return widget->objectName().isEmpty() ? QString(widget->metaObject()->className()) + " " + text
                                          : widget->objectName();
}

// The controls of `region` that are neither on screen nor reachable.
QStringList unreachableControls(const QWidget& region)
{
    QStringList lost;
    // `isVisibleTo` the window leaves out controls that are hidden on purpose, yet still checks
    // controls that lie outside the screen.
    for (QWidget* control : region.findChildren<QWidget*>())
        if (isControl(control) && control->isVisibleTo(region.window()) && !reachable(control))
            lost << nameOf(control);
    // An empty list means every visible control can be reached.
    return lost;
}

struct ScreenCase {
    std::string name;
    QSize screen;
    // Whether the upper studio row has its horizontal bar at this screen size.
    bool rowScrolls; // the upper studio scrolls sideways
};

class MainWindowScreenTest : public MainWindowTest, public ::testing::WithParamInterface<ScreenCase> {};

// A new user's window on screens of several sizes: every control of the
// toolbar, the fretboard's header and the banner is on screen or reached
// through a visible scroll bar, and no header item is squeezed.
TEST_P(MainWindowScreenTest, FirstLaunchShowsEveryControlOrAScrollBarToIt)
{
    const ScreenCase& c = GetParam();
    // Places the window as on first launch on a screen of this size, rather than resizing it
    // directly.
    window->placeWindow(QRect(QPoint(0, 0), c.screen));
    showWindow();
    // Neither dimension exceeds the screen, except where the 1000×700 minimum is larger.
    EXPECT_LE(window->width(), std::max(c.screen.width(), 1000));
    EXPECT_LE(window->height(), std::max(c.screen.height(), 700));
    auto* toolbar = window->findChild<ToolbarView*>();
    ASSERT_NE(toolbar, nullptr);
    // The first-launch width is the toolbar's natural width, cut to the screen.
    EXPECT_EQ(window->width(), std::min(toolbar->sizeHint().width(), c.screen.width()))
        << "the row's ideal width, as far as the screen allows";
    // No toolbar control is out of reach, and the project group shows whole without scrolling.
    EXPECT_EQ(unreachableControls(*toolbar), QStringList());
    EXPECT_TRUE(shownWhole(toolbar->projectGroup()));

    // While the row overflows, the style's standard scroll bar stands below
    // it, and the wheel turned up or down over the row or the bar moves it.
    auto* toolbarBar = toolbar->findChild<QScrollBar*>("toolbarScrollBar");
    ASSERT_NE(toolbarBar, nullptr);
    // The toolbar overflows exactly when its natural width exceeds the window.
    const bool overflows = toolbar->sizeHint().width() > window->width();
    EXPECT_EQ(toolbarBar->isVisible(), overflows);
    if (overflows) {
        // The bar takes the style's standard thickness for scroll bars.
        EXPECT_EQ(toolbarBar->height(), toolbarBar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, toolbarBar));
        EXPECT_TRUE(shownWhole(toolbarBar));
        // The bar's top lies at or below the bottom of the project group, so it covers no control.
        EXPECT_GE(toolbarBar->mapTo(toolbar, QPoint(0, 0)).y(), toolbar->projectGroup()->mapTo(toolbar, QPoint(0, 0)).y()
                                                                     + toolbar->projectGroup()->height())
            << "the bar covers no control";
        // Three targets: the header, the tempo value, and the bar itself; each must pass the wheel
        // on to the row.
        for (QWidget* over : {toolbar->findChild<QWidget*>("toolbarHeader"), toolbar->findChild<QWidget*>("tempoValue"),
                              static_cast<QWidget*>(toolbarBar)}) {
            ASSERT_NE(over, nullptr);
            // Reset before each target so a turn that does nothing shows as 0.
            toolbarBar->setValue(0);
            // A notch with a negative vertical angle moves the row to the right.
            turnWheel(over, QPoint(0, -120));
            EXPECT_GT(toolbarBar->value(), 0) << nameOf(over).toStdString();
            // The opposite notch brings the row back to 0.
            turnWheel(over, QPoint(0, 120));
            EXPECT_EQ(toolbarBar->value(), 0) << nameOf(over).toStdString();
        }
    }

    // The fretboard editor is as wide as its header: every item whole and
    // inside the editor, reached through the row's scroll bar where the
    // window is too narrow for the row.
    auto* fretboard = window->findChild<FretboardEditorView*>();
    ASSERT_NE(fretboard, nullptr);
    // At 1080 and 1280 wide the row scrolls; at 1366 and 1920 it fits.
    auto* rowScroll = window->findChild<QScrollArea*>("upperStudioScrollArea");
    EXPECT_EQ(rowScroll->horizontalScrollBar()->isVisible(), c.rowScrolls);
    // Controls that do not fit beside the row are still reachable through the row's bar.
    EXPECT_EQ(unreachableControls(*fretboard), QStringList());
    for (QWidget* item : std::initializer_list<QWidget*>{fretboard->chordChip(), fretboard->openAllButton(),
                                                         fretboard->muteAllButton(), fretboard->auditionButton(),
                                                         fretboard->widthMenuButton(), fretboard->insertMenuButton()}) {
        // No header item is squeezed below its natural width.
        EXPECT_EQ(item->width(), item->sizeHint().width()) << nameOf(item).toStdString();
        // Every item lies inside the editor's own rectangle, so the editor is at least as wide as
        // its header.
        EXPECT_TRUE(fretboard->rect().contains(QRect(item->mapTo(fretboard, QPoint(0, 0)), item->size())))
            << nameOf(item).toStdString();
    }
    EXPECT_TRUE(shownWhole(fretboard->chordChip()));
    EXPECT_TRUE(shownWhole(fretboard->auditionButton()));

    // The first window shows the name lines of the timeline's four lanes.
    auto* lanes = window->findChild<TimelineView*>();
    ASSERT_EQ(lanes->lanes().size(), 4u);
    // Only screens at least 1000 high have room for the lanes' name lines on first launch.
    if (c.screen.height() >= 1000) {
        // Only the top 30 pixels, the name line, need show; the lanes below may be scrolled.
        for (TrackLaneRow* lane : lanes->lanes())
            EXPECT_TRUE(topShown(lane->header(), 30)) << "lane " << lane->trackIndex() << "'s name line";
    }

    // The PNG is named after the screen size and is written at scale 1.
    const QString path = test::saveWidgetPng(*window, QString("MainWindow-%1x%2").arg(c.screen.width()).arg(c.screen.height()), 1);
    EXPECT_FALSE(path.isEmpty());

    // The banner's buttons stay inside the window.
    timeline().editingMeasureIndex.set(0);
    // A long status message while a measure is edited, so the banner shows and shares the window
    // with a wide line.
    timeline().statusMessage.set("↶ 元に戻しました（残り履歴: 12 件）小節 3 のコード「Am」をリズム和音パターンごと戻しました");
    testing::drainMainQueue();
    auto* banner = window->findChild<UpperStudioMeasureEditBanner*>();
    // The banner's four buttons must stay whole inside the window at every screen size.
    for (QWidget* button : {static_cast<QWidget*>(banner->auditionButton()), static_cast<QWidget*>(banner->syncButton()),
                            static_cast<QWidget*>(banner->revertButton()), static_cast<QWidget*>(banner->endEditButton())})
        EXPECT_TRUE(shownWhole(button)) << c.name;
    auto* studio = window->findChild<QScrollArea*>("studioScrollArea");
    // The studio area never scrolls sideways, even with the banner shown.
    EXPECT_FALSE(studio->horizontalScrollBar()->isVisible());
}

// Below 1366 the upper row scrolls.
INSTANTIATE_TEST_SUITE_P(Screens, MainWindowScreenTest,
                         ::testing::Values(ScreenCase{"Default1080x740", {1080, 740}, true},
                                           ScreenCase{"Laptop1280x800", {1280, 800}, true},
                                           ScreenCase{"Laptop1366x768", {1366, 768}, false},
                                           ScreenCase{"FullHD1920x1080", {1920, 1080}, false}),
                         test::CaseName());

TEST_F(MainWindowTest, SizeAndPositionAreRememberedBetweenLaunches)
{
    // On a large screen the first-launch geometry is used as the reference.
    window->placeWindow(QRect(0, 0, 1920, 1080));
    const QRect firstLaunch = window->geometry();
    window->setGeometry(QRect(20, 10, 1040, 720));
    // Stores the geometry as it stands, so the next window can use it.
    window->rememberGeometry();
    window.reset();
    window = std::make_unique<MainWindow>(*midi);
    window->placeWindow(QRect(0, 0, 1920, 1080));
    // The new window takes the remembered geometry, not the first-launch one.
    EXPECT_NE(window->geometry(), firstLaunch);
    // The size fits a 1920×1080 screen, so it is kept whole.
    EXPECT_EQ(window->size(), QSize(1040, 720));
}

struct RememberedCase {
    std::string name;
    QRect remembered;
    QRect available;
    QRect geometry;
};

class RememberedGeometryTest : public MainWindowTest, public ::testing::WithParamInterface<RememberedCase> {};

// A window closed on one screen comes back inside the available area of the
// screen it opens on: moved up and left, then cut to that area; one that
// fits keeps its place and size.
TEST_P(RememberedGeometryTest, ComesBackInsideTheScreen)
{
    const RememberedCase& c = GetParam();
    // The geometry is remembered and then reused by a fresh window, so no state of the old window
    // remains.
    window->setGeometry(c.remembered);
    window->rememberGeometry();
    window.reset();
    window = std::make_unique<MainWindow>(*midi);
    // The available area of the screen the window opens on.
    window->placeWindow(c.available);
    const QRect got = window->geometry();
    EXPECT_EQ(got, c.geometry) << "came back at " << got.x() << "," << got.y() << " " << got.width() << "x"
                               << got.height();
}

// Examples. "PastTheRightAndBottomEdges": 300+1200 > 1366, so x moves to 1366−1200 = 166; 300+800
// > 768, so y moves to 0 and the height is cut to 768. "ScreenOnTheLeft": the right edge 900 lies
// past 0, so x becomes 0−1200 = −1200. "ScreenBelowTheMinimum" keeps 1000×700.
INSTANTIATE_TEST_SUITE_P(
    Table, RememberedGeometryTest,
    ::testing::Values(
        RememberedCase{"Fits", {300, 200, 1200, 800}, {0, 0, 1920, 1080}, {300, 200, 1200, 800}},
        RememberedCase{"TallerThanTheScreen", {0, 20, 1920, 1080}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        RememberedCase{"UnderAPanel", {100, 20, 1200, 800}, {0, 32, 1920, 1048}, {100, 32, 1200, 800}},
        RememberedCase{"PastTheRightAndBottomEdges", {300, 300, 1200, 800}, {0, 0, 1366, 768}, {166, 0, 1200, 768}},
        RememberedCase{"LeftOfTheScreen", {-300, 100, 1200, 800}, {0, 0, 1920, 1080}, {0, 100, 1200, 800}},
        RememberedCase{"LargerThanASmallerScreen", {0, 20, 1920, 1080}, {0, 0, 1366, 768}, {0, 0, 1366, 768}},
        RememberedCase{"ScreenOnTheLeft", {-300, 100, 1200, 800}, {-1920, 0, 1920, 1080}, {-1200, 100, 1200, 800}},
        RememberedCase{"ScreenBelowTheMinimum", {0, 20, 1200, 800}, {0, 0, 800, 600}, {0, 0, 1000, 700}}),
    test::CaseName());

// A turn of the wheel over a control of the toolbar scrolls the row and
// changes no value; over a lane's volume slider it scrolls the studio.
TEST_F(MainWindowTest, WheelScrollsRowsAndChangesNoValue)
{
    // The smallest screen of the layout tables, so the toolbar row overflows and can scroll.
    window->placeWindow(QRect(0, 0, 1080, 740));
    showWindow();
    auto* toolbar = window->findChild<ToolbarView*>();
    QComboBox* picker = toolbar->findChild<QComboBox*>();
    ASSERT_NE(picker, nullptr);
    // Two more items with index 1 selected, so a wheel step in either direction would change the
    // index.
    picker->addItem(QStringLiteral("another destination"));
    picker->addItem(QStringLiteral("a third destination"));
    picker->setCurrentIndex(1);
    auto* rowBar = toolbar->findChild<QScrollArea*>()->horizontalScrollBar();
    // The row must be able to scroll, or the later check that it scrolled would prove nothing.
    ASSERT_GT(rowBar->maximum(), 0);
    testing::drainMainQueue();
    // The drain and reset clear any earlier change, so the flag can reveal an edit made by a wheel
    // turn.
    pm().hasUnsavedChanges.set(false);
    const double bpm = timeline().bpm.get();

    // Unlike `turnWheel`, this sends the event directly and does not mark it spontaneous.
    auto turn = [](QWidget* target, QPoint angle) {
        const QPointF local = QPointF(target->rect().center());
        QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
    };
    int controls = 0;
    // Every button and combo box in the toolbar gets a turn down, up and sideways; any value one
    // of them changes is caught by the checks below.
    for (QWidget* control : toolbar->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QComboBox*>(control))
            continue;
        ++controls;
        for (QPoint angle : {QPoint(0, -120), QPoint(0, 120), QPoint(-120, 0)})
            turn(control, angle);
    }
    // More than ten controls ensures the loop actually turned the wheel over the toolbar.
    EXPECT_GT(controls, 10);
    rowBar->setValue(0);
    // A turn over the unfocused picker scrolls the row instead of changing the selection.
    turn(picker, QPoint(0, -120));
    EXPECT_GT(rowBar->value(), 0) << "the row scrolled";
    EXPECT_EQ(picker->currentIndex(), 1);
    // The wheel does not give the picker focus; if it did, the next turn would change its value.
    EXPECT_FALSE(picker->hasFocus());
    EXPECT_EQ(timeline().bpm.get(), bpm);
    testing::drainMainQueue();
    // Checked after draining, because the unsaved flag is set through the queue.
    EXPECT_FALSE(pm().hasUnsavedChanges.get());

    // Given the focus (a click), the picker takes the wheel again.
    picker->setFocus();
    // With focus the same turn now moves the selection from 1 to 2.
    turn(picker, QPoint(0, -120));
    EXPECT_EQ(picker->currentIndex(), 2);

    auto* lanes = window->findChild<TimelineView*>();
    // The volume slider of the first lane, inside the vertically scrolling studio.
    QSlider* volume = lanes->lanes()[0]->header()->volumeSlider();
    auto* studioBar = window->findChild<QScrollArea*>("studioScrollArea")->verticalScrollBar();
    // The studio must be able to scroll vertically for this check to mean anything.
    ASSERT_GT(studioBar->maximum(), 0);
    studioBar->setValue(0);
    const int level = volume->value();
    turn(volume, QPoint(0, -120));
    // The slider keeps its value, and the turn scrolls the studio.
    EXPECT_EQ(volume->value(), level);
    EXPECT_GT(studioBar->value(), 0) << "the studio scrolled";
}

// Scrolled to the end, the last measure ends at the viewport's right edge
// whatever the width, also after the song got shorter.
TEST_F(MainWindowTest, ScrolledToTheEndTheLastMeasureEndsAtTheRightEdge)
{
    auto* view = window->findChild<TimelineView*>();
    auto lastMeasureRightEdge = [&] {
        // At least 4 measures are laid out even when the song has fewer, so the count is clamped
        // the same way.
        const auto count = int(std::max<std::size_t>(timeline().blocks.get().size(), 4));
        // Each measure takes 252 pixels after the lanes' header; this gives the right edge of the
        // last measure in the timeline area.
        return view->lanesContainer()->x() + int(TimelineView::headerWidth) + count * 252;
    };
    auto* studio = window->findChild<QScrollArea*>("studioScrollArea");
    showWindow();
    // Four measures are added at the end so the song is longer than the view at every width tried.
    for (int i = 0; i < 4; ++i)
        timeline().insertEmptyMeasure(std::int64_t(timeline().blocks.get().size()), "C");
    for (int width : {1000, 1080, 1366}) {
        window->resize(width, 740);
        showWindow();
        // Scrolling far past the end shows that the scroll stops at the last measure.
        timeline().scrollTimelineBy(1e6);
        testing::drainMainQueue();
        // The timeline area's right edge, in the studio viewport's coordinates.
        const int visibleRight = view->timelineArea()->mapTo(studio->viewport(), QPoint(view->timelineArea()->width(), 0)).x();
        EXPECT_LE(visibleRight, studio->viewport()->width()) << width;
        // The last measure ends 60 pixels before the timeline area's right edge.
        EXPECT_EQ(lastMeasureRightEdge(), view->timelineArea()->width() - 60) << width;
    }

    const std::size_t count = timeline().blocks.get().size();
    timeline().insertEmptyMeasure(std::int64_t(count), "C");
    // Waits for the insertion to become an undoable step before scrolling to the end.
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return timeline().canUndo.get(); }));
    timeline().scrollTimelineBy(1e6);
    testing::drainMainQueue();
    // Undoing shortens the song while the view sits at the end; the view must pull back rather
    // than leave an empty gap.
    timeline().undo();
    testing::drainMainQueue();
    ASSERT_EQ(timeline().blocks.get().size(), count);
    EXPECT_EQ(lastMeasureRightEdge(), view->timelineArea()->width() - 60) << "no empty space after the last measure";
    // The scroll target lies within the measures laid out: at most max(count, 4) − 1.
    EXPECT_LE(TimelineScrollController::shared().scrollTargetIndex, std::int64_t(std::max<std::size_t>(count, 4)) - 1);
}

TEST_F(MainWindowTest, StatusLineFollowsSoundSwitchAndStatusMessage)
{
    showWindow();
    auto* status = window->findChild<StatusLine*>();
    ASSERT_NE(status, nullptr);
    // An empty message hides the chip.
    timeline().statusMessage.set("");
    EXPECT_TRUE(status->statusChip()->isHidden());
    timeline().statusMessage.set("保存しました");
    EXPECT_FALSE(status->statusChip()->isHidden());
    EXPECT_EQ(status->statusChip()->message(), "保存しました");

    // Set before the sound is switched off, to check that the slider shows it when the sound comes
    // back.
    midi->masterVolume.set(0.4f);
    status->internalAudioSwitch()->click();
    // The switch toggles the MIDI manager's internal sound, and the slider and its icon hide with
    // it.
    EXPECT_FALSE(midi->internalAudioEnabled.get());
    EXPECT_TRUE(status->volumeSlider()->isHidden());
    EXPECT_TRUE(status->volumeIcon()->isHidden());
    status->internalAudioSwitch()->click();
    EXPECT_TRUE(midi->internalAudioEnabled.get());
    EXPECT_FALSE(status->volumeSlider()->isHidden());
    // The slider shows the volume times 1000: 0.4 becomes 400.
    EXPECT_EQ(status->volumeSlider()->value(), 400);
    status->volumeSlider()->setValue(250);
    // And back: 250 sets 0.25.
    EXPECT_FLOAT_EQ(midi->masterVolume.get(), 0.25f);
}

TEST_F(MainWindowTest, TimelineRegionAndScrollBarZone)
{
    window->resize(1280, 800);
    showWindow();
    auto* timelineView = window->findChild<TimelineView*>();
    ASSERT_NE(timelineView, nullptr);
    EXPECT_EQ(timelineView->lanes().size(), timeline().tracks.get().size());
    auto* bar = window->findChild<TimelineHorizontalScrollBar*>();
    ASSERT_NE(bar, nullptr);
    // Global point at the centre of the timeline's horizontal bar.
    const QPointF overBar = bar->mapToGlobal(QPointF(bar->rect().center()));
    // The bar counts as part of the zone where the mouse scrolls the timeline horizontally.
    EXPECT_TRUE(TimelineHorizontalMouseController::shared().isInside(overBar, window.get(),
                                                                     TimelineMouseScrollZoneMode::horizontalOnly));
}

TEST_F(MainWindowTest, BannerComesAndGoesWithTheEditedMeasure)
{
    showWindow();
    auto* banner = window->findChild<UpperStudioMeasureEditBanner*>();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isHidden());
    // Editing a measure that exists shows the banner.
    timeline().editingMeasureIndex.set(0);
    EXPECT_FALSE(banner->isHidden());
    // An index equal to the measure count is outside the song, so the banner hides.
    timeline().editingMeasureIndex.set(std::int64_t(timeline().blocks.get().size()));
    EXPECT_TRUE(banner->isHidden());
    timeline().editingMeasureIndex.set(1);
    EXPECT_FALSE(banner->isHidden());
    // The end-edit button clears the edited measure, which hides the banner.
    banner->endEditButton()->click();
    EXPECT_EQ(timeline().editingMeasureIndex.get(), std::nullopt);
    EXPECT_TRUE(banner->isHidden());
}

TEST_F(MainWindowTest, SnapshotOfTheWholeWindow)
{
    window->resize(1280, 800);
    showWindow();
    timeline().statusMessage.set("小節 1 を選択しました");
    timeline().editingMeasureIndex.set(0);
    testing::drainMainQueue();
    // Scale 1 makes the PNG's pixel size equal to the window's size.
    const QString path = test::saveWidgetPng(*window, "MainWindow", 1);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QImage(path).size(), QSize(1280, 800));
}

// ---- Menu commands ----

TEST_F(MainWindowTest, CommandsWaitForTheBoundModels)
{
    // Before the first show only the timeline is known: commands that also
    // need the fretboard and the sound engine do nothing.
    menu().save->trigger();
    // Save and open both need the models bound on first show; before that, neither asks for a
    // path.
    menu().open->trigger();
    EXPECT_TRUE(dialogs.panels.empty());
    menu().undo->trigger();
    // Undo needs only the timeline, which is bound already, so it runs and reports that there is
    // no history.
    EXPECT_EQ(timeline().statusMessage.get(), "これ以上戻せる履歴がありません");
}

TEST_F(MainWindowTest, SaveAsksForAPathOnlyWithoutAFile)
{
    showWindow();
    // Revert needs a file to go back to; a new project has none.
    EXPECT_FALSE(menu().revert->isEnabled());
    dialogs.panelAnswers.push_back(at("First.qlr"));
    // A project without a file asks for a path.
    menu().save->trigger();
    ASSERT_EQ(dialogs.panels.size(), 1u);
    EXPECT_EQ(dialogs.panels[0].kind, ProjectDialogs::PanelRequest::Kind::save);
    // The file is written where the panel answered.
    ASSERT_TRUE(QFileInfo::exists(at("First.qlr")));
    // The project now has a file, so revert is enabled.
    EXPECT_TRUE(menu().revert->isEnabled());

    edit();
    menu().save->trigger();
    // With a file, save writes without asking again, and the unsaved mark clears.
    EXPECT_EQ(dialogs.panels.size(), 1u);
    EXPECT_FALSE(pm().hasUnsavedChanges.get());

    dialogs.panelAnswers.push_back(at("Second.qlr"));
    menu().saveAs->trigger();
    // Save as always asks and moves the project to the new file.
    EXPECT_EQ(dialogs.panels.size(), 2u);
    EXPECT_EQ(pm().currentFileURL.get(), at("Second.qlr"));
}

TEST_F(MainWindowTest, NewOpenRecentAndRevertReachTheProject)
{
    showWindow();
    // BPM 96 and looping off differ from a new project's state, so returning to this file shows.
    timeline().bpm.set(96);
    timeline().isLooping.set(false);
    dialogs.panelAnswers.push_back(at("Tune.qlr"));
    menu().saveAs->trigger();
    ASSERT_EQ(pm().currentFileURL.get(), at("Tune.qlr"));

    // A new project drops the file, takes the untitled name and turns looping back on.
    menu().newProject->trigger();
    EXPECT_EQ(pm().currentFileURL.get(), std::nullopt);
    EXPECT_EQ(pm().currentProjectName.get(), "名称未設定");
    EXPECT_TRUE(timeline().isLooping.get());

    dialogs.panelAnswers.push_back(at("Tune.qlr"));
    menu().open->trigger();
    // Opening the file restores looping off and takes its name.
    EXPECT_FALSE(timeline().isLooping.get());
    EXPECT_EQ(pm().currentProjectName.get(), "Tune");

    menu().newProject->trigger();
    ASSERT_TRUE(timeline().isLooping.get());
    ASSERT_TRUE(menu().openRecent->isEnabled());
    // The recent-files menu is filled only when it is about to show; the signal is emitted by hand
    // to fill it.
    Q_EMIT menu().openRecent->aboutToShow();
    const QList<QAction*> recent = menu().openRecent->actions();
    ASSERT_EQ(recent.size(), 1);
    // The entry shows the file name only, without folders.
    EXPECT_EQ(recent[0]->text(), "Tune.qlr");
    recent[0]->trigger();
    EXPECT_FALSE(timeline().isLooping.get());
    EXPECT_EQ(pm().currentFileURL.get(), at("Tune.qlr"));

    timeline().bpm.set(150);
    // Answer 0 confirms the revert question.
    dialogs.alertAnswers.push_back(0); // revert
    menu().revert->trigger();
    // Revert discards the unsaved BPM 150 and reloads the 96 saved in the file.
    EXPECT_DOUBLE_EQ(timeline().bpm.get(), 96);
}

TEST_F(MainWindowTest, ExportIsDisabledWhileAnExportRuns)
{
    showWindow();
    EXPECT_TRUE(menu().exportMP3->isEnabled());
    // The MP3 export is enabled only while the shared exporter is idle.
    AudioExporter::shared().isExporting.set(true);
    EXPECT_FALSE(menu().exportMP3->isEnabled());
    AudioExporter::shared().isExporting.set(false);
    EXPECT_TRUE(menu().exportMP3->isEnabled());
}

TEST_F(MainWindowTest, PlaybackMenuShowsAndFlipsTheTimelineState)
{
    showWindow();
    // The play command's text changes to the stop command's while playing.
    EXPECT_EQ(menu().togglePlay->text(), "再生");
    menu().togglePlay->trigger();
    EXPECT_TRUE(timeline().isPlaying.get());
    EXPECT_EQ(menu().togglePlay->text(), "停止");
    menu().togglePlay->trigger();
    EXPECT_FALSE(timeline().isPlaying.get());

    timeline().isCenterFollowEnabled.set(false);
    // Disabled follow is shown without a check mark.
    EXPECT_EQ(menu().centerFollow->text(), "センター追従スクロール (OFF)");
    menu().centerFollow->trigger();
    EXPECT_TRUE(timeline().isCenterFollowEnabled.get());
    // When on, the text carries a check mark in front.
    EXPECT_EQ(menu().centerFollow->text(), "✓ センター追従スクロール (ON)");

    timeline().useGPUPlaybackOverlay.set(true);
    // The GPU overlay's text names the drawing mode in use.
    EXPECT_EQ(menu().gpuOverlay->text(), "✓ GPU高速再生描画 (スナップショット ON)");
    menu().gpuOverlay->trigger();
    EXPECT_FALSE(timeline().useGPUPlaybackOverlay.get());
    EXPECT_EQ(menu().gpuOverlay->text(), "GPU高速再生描画 (従来描画)");
}

TEST_F(MainWindowTest, MenuKeysShownAsSpecified)
{
    struct Row {
        QAction* action;
        QKeySequence keys;
    };
    const MainWindow::MenuActions& m = menu();
    // Revert has no key; the empty sequence shows that.
    for (const Row& row : {Row{m.undo, QKeySequence("Ctrl+Z")}, Row{m.redo, QKeySequence("Ctrl+Shift+Z")},
                           Row{m.save, QKeySequence("Ctrl+S")}, Row{m.saveAs, QKeySequence("Ctrl+Shift+S")},
                           Row{m.exportMP3, QKeySequence("Ctrl+E")}, Row{m.revert, QKeySequence()},
                           Row{m.newProject, QKeySequence("Ctrl+N")}, Row{m.open, QKeySequence("Ctrl+O")},
                           Row{m.togglePlay, QKeySequence("Space")}, Row{m.rewind, QKeySequence("Return")},
                           Row{m.centerFollow, QKeySequence("Ctrl+F")},
                           Row{m.gpuOverlay, QKeySequence("Ctrl+Shift+G")}})
        EXPECT_EQ(row.action->shortcut(), row.keys) << row.action->text().toStdString();
}

// Keys pressed in the active window; Space and Return go through the
// timeline's key filter, the others through the menu's shortcuts.
class MainWindowKeysTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // Installed before the base `SetUp` creates the window, so its timeline gets the key
        // filter.
        TimelineKeyFilter::installForNewTimelines();
        MainWindowTest::SetUp();
        showWindow();
        window->activateWindow();
        // Key clicks go to the active window; without activation they might not reach the filter
        // or the shortcuts.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        // Run after the window is gone, so later tests build timelines without a key monitor.
        TimelineModel::setKeyMonitorFactory({});
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Drained so that effects queued by the key have run before the next check.
        QTest::keyClick(window.get(), key, modifiers);
        testing::drainMainQueue();
    }
};

TEST_F(MainWindowKeysTest, KeysReachTheModel)
{
    press(Qt::Key_Space);
    // Space reaches both the key filter and the menu's shortcut; playing means it toggled once,
    // not twice.
    EXPECT_TRUE(timeline().isPlaying.get()); // toggled once, not twice
    press(Qt::Key_Space);
    EXPECT_FALSE(timeline().isPlaying.get());

    const bool follow = timeline().isCenterFollowEnabled.get();
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(timeline().isCenterFollowEnabled.get(), !follow);
    const bool overlay = timeline().useGPUPlaybackOverlay.get();
    press(Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(timeline().useGPUPlaybackOverlay.get(), !overlay);

    timeline().bpm.set(100);
    // Edits are committed to history after a delay; the wait lets the BPM change become a single
    // undo step.
    testing::waitMs(TimelineModel::historyCommitDelayMs + 40);
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return !timeline().hasPendingHistoryCommit(); }));
    press(Qt::Key_Z, Qt::ControlModifier);
    // Undo gives back the starting BPM of 120.
    EXPECT_DOUBLE_EQ(timeline().bpm.get(), 120);
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // Redo with Shift restores 100.
    EXPECT_DOUBLE_EQ(timeline().bpm.get(), 100);

    dialogs.panelAnswers.push_back(at("Keys.qlr"));
    // Ctrl+S with no file asks for a path, and the queued answer becomes the file.
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(pm().currentFileURL.get(), at("Keys.qlr"));
}

// ---- Quitting ----

TEST_F(MainWindowTest, QuitWithoutChangesAsksNothing)
{
    showWindow();
    // Playback is started so that stopping it can be seen as one of the quit steps.
    timeline().play();
    EXPECT_TRUE(window->close());
    // Nothing is unsaved, so no question is asked.
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_TRUE(quitStepsRan());
}

struct QuitCase {
    std::string name;
    // Index of the button chosen in the quit question.
    int answer;                   // 0 save, 1 don't save, 2 cancel
    // Empty means the save panel was cancelled.
    std::optional<std::string> panelAnswer; // the save panel's file
    // Whether the window closes and the quit steps run.
    bool quits;
};

class QuitAnswerTest : public MainWindowTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitAnswerTest, AnswerDecides)
{
    const QuitCase& c = GetParam();
    showWindow();
    edit();
    timeline().play();
    dialogs.alertAnswers.push_back(c.answer);
    // A panel answer is always queued, even for answers that never open the panel.
    dialogs.panelAnswers.push_back(c.panelAnswer ? std::optional<QString>(at(*c.panelAnswer)) : std::nullopt);

    // `close` returns false when the quit is given up, and the window stays.
    EXPECT_EQ(window->close(), c.quits);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    // The question offers three buttons: save and quit, quit without saving, and cancel, in that
    // order.
    EXPECT_EQ(dialogs.alerts[0].buttons, QStringList({"保存して終了", "保存せずに終了", "キャンセル"}));
    EXPECT_EQ(window->termination().quitStepsDone(), c.quits);
    // The sound engine begins shutting down only when quitting goes ahead.
    EXPECT_EQ(midi->isShuttingDown(), c.quits);
    if (c.quits) {
        EXPECT_TRUE(quitStepsRan());
        EXPECT_TRUE(window->isHidden());
        // Letting go of the sound engine is no edit: while the program still
        // runs (waiting on a server that does not answer), the answer stands
        // and the autosave is not written again.
        const QByteArray autoSave = testing::fileBytes(ProjectManager::autoSaveURL());
        // Waits longer than the autosave delay so that any autosave started after the quit would
        // have been written.
        testing::waitMs(static_cast<int>(ProjectManager::autoSaveDelay.count()) + 300);
        pm().waitForAutoSaveWrites();
        EXPECT_FALSE(pm().hasUnsavedChanges.get());
        // The autosave that was written is not marked as holding unsaved changes: the answer given
        // stands.
        EXPECT_EQ(UserDefaults::standard().boolValue("autosaveHoldsUnsavedChanges"), false);
        // The autosave bytes are unchanged, so releasing the engine was not taken as an edit.
        EXPECT_EQ(testing::fileBytes(ProjectManager::autoSaveURL()), autoSave);
    } else {
        EXPECT_TRUE(window->isVisible());
        // Playback still runs, so none of the quit steps began.
        EXPECT_TRUE(timeline().isPlaying.get()); // none of the quit steps ran
        // Asking again is possible.
        dialogs.alertAnswers.push_back(1);
        // A second close asks again; answer 1 quits without saving.
        EXPECT_TRUE(window->close());
        EXPECT_EQ(dialogs.alerts.size(), 2u);
        EXPECT_TRUE(quitStepsRan());
    }
}

// "SaveFails" points into a folder that does not exist, so the save fails and the window stays.
INSTANTIATE_TEST_SUITE_P(
    Answers, QuitAnswerTest,
    ::testing::Values(QuitCase{"DontSave", 1, std::nullopt, true},
                      QuitCase{"SaveIntoChosenFile", 0, "Quit.qlr", true},
                      QuitCase{"SavePanelCancelled", 0, std::nullopt, false},
                      QuitCase{"SaveFails", 0, "missing-folder/Quit.qlr", false},
                      QuitCase{"Cancel", 2, std::nullopt, false}),
    test::CaseName());

TEST_F(MainWindowTest, FailedSaveShowsItsErrorAndKeepsRunning)
{
    showWindow();
    edit();
    dialogs.alertAnswers.push_back(0);
    // The folder does not exist, so the save after answer 0 fails.
    dialogs.panelAnswers.push_back(at("missing-folder/Quit.qlr"));
    EXPECT_FALSE(window->close());
    // The failure is reported once through `showError`, and no file is created.
    EXPECT_EQ(dialogs.errors.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(at("missing-folder/Quit.qlr")));
}

TEST_F(MainWindowTest, QuitCommandClosesTheWindow)
{
    showWindow();
    // With nothing unsaved the quit command closes the window and runs the steps.
    menu().quit->trigger();
    EXPECT_TRUE(window->isHidden());
    // After these steps, the further request returns true without asking again.
    EXPECT_TRUE(quitStepsRan());
    // A later request (the application's own quit) neither asks nor runs the
    // steps again.
    EXPECT_TRUE(window->termination().requestTermination());
}

TEST_F(MainWindowTest, SessionEndWithoutInteractionQuitsWithoutAsking)
{
    showWindow();
    edit();
    // With no interaction allowed the session end quits without asking, even with unsaved changes.
    EXPECT_TRUE(window->termination().requestSessionEnd(false));
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_TRUE(quitStepsRan());
}

TEST_F(MainWindowTest, SessionEndWithInteractionAsksAndMayCancel)
{
    showWindow();
    edit();
    dialogs.alertAnswers.push_back(2);
    // With interaction the question is asked, and cancel refuses the session end.
    EXPECT_FALSE(window->termination().requestSessionEnd(true));
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_FALSE(window->termination().quitStepsDone());
}

// SIGTERM (a logout, a shutdown) never waits for an answer: the autosave is
// written, marked as holding unsaved changes, and the program quits.
TEST_F(MainWindowTest, TerminationSignalQuitsOnceWithoutAsking)
{
    showWindow();
    edit();
    // The handler is a child of the window and must report itself installed before the signals are
    // raised.
    window->installTerminationSignal();
    auto* handler = window->findChild<TerminationSignal*>();
    ASSERT_NE(handler, nullptr);
    ASSERT_TRUE(handler->isInstalled());

    int terminations = 0;
    // Counts the `terminating` signals so repeated SIGTERMs can be shown to trigger only one
    // termination.
    QObject::connect(&window->termination(), &AppTermination::terminating, [&] { ++terminations; });
    std::raise(SIGTERM);
    // Two signals in a row, before the first is handled.
    std::raise(SIGTERM);
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return window->termination().quitStepsDone(); }));
    testing::waitMs(50);
    // A third after the steps are done, then a short wait to give it time to act.
    std::raise(SIGTERM);
    testing::waitMs(50);
    EXPECT_TRUE(dialogs.alerts.empty());
    // One termination in total, with no question asked.
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(quitStepsRan());
    EXPECT_TRUE(window->isHidden());
    // The autosave is marked as holding unsaved changes, as nobody answered.
    EXPECT_EQ(UserDefaults::standard().boolValue("autosaveHoldsUnsavedChanges"), true);
}

TEST_F(MainWindowTest, TerminationSignalWhileTheUsersQuitQuestionIsOpenQuits)
{
    showWindow();
    edit();
    window->installTerminationSignal();
    int terminations = 0;
    QObject::connect(&window->termination(), &AppTermination::terminating, [&] { ++terminations; });
    // Cancel is queued as the answer, but it arrives after the signal.
    dialogs.alertAnswers.push_back(2); // the answer that arrives too late: cancel
    // Raises SIGTERM while the question is pending and lets the main queue handle it before the
    // answer comes back.
    hooked.whileAlertOpen = [] {
        std::raise(SIGTERM);
        testing::drainMainQueue();
        testing::waitMs(20);
    };
    window->close();
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    // The signal quits once, although the user's answer was cancel.
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(quitStepsRan());
    EXPECT_TRUE(window->isHidden());
}

// The child of the next test: the window with its real alerts, one edit, and
// an event loop that ends when the program would quit.
TEST(MainWindowTerminationChild, DISABLED_EditsAndWaitsForTheSignal)
{
    // Path of the file that tells the parent test this process is ready; without it the child has
    // no way to report.
    const QString ready = qEnvironmentVariable("QUILLARO_SIGTERM_READY");
    ASSERT_FALSE(ready.isEmpty());
    auto midi = testing::ProjectTest::makeMIDI();
    MainWindow window(*midi);
    // The real panels are used, so any question would wait for a person; the parent sees that as a
    // timeout.
    ProjectPanels panels(&window);
    ProjectManager::shared().setDialogs(&panels);
    window.show();
    testing::drainMainQueue();
    // BPM 133 is the unsaved edit the parent looks for in the autosave.
    window.timeline().bpm.set(133);
    ASSERT_TRUE(testing::runMainQueueUntil([] { return ProjectManager::shared().hasUnsavedChanges.get(); }));
    // Installed after the edit, so the signal always finds an unsaved change.
    window.installTerminationSignal();
    QEventLoop loop;
    // Queued, so the loop ends only after the termination's own handling has finished.
    QObject::connect(&window.termination(), &AppTermination::terminating, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    // The ready file is created only after all the above is in place.
    QFile(ready).open(QIODevice::WriteOnly);
    loop.exec();
    // Reached only after `terminating`; detaches the panels before the window is destroyed at the
    // end of the test.
    ProjectManager::shared().setDialogs(nullptr);
}

TEST_F(MainWindowTest, TerminationSignalToTheProcessQuitsWithTheUnsavedEditInTheAutosave)
{
    // Runs this same test binary in a child process, so a real SIGTERM hits a whole process.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The parent's home is passed to the child in `QUILLARO_TEST_HOME`.
    env.insert("QUILLARO_TEST_HOME", qEnvironmentVariable("HOME"));
    env.insert("QUILLARO_SIGTERM_READY", at("ready"));
    child.setProcessEnvironment(env);
    // Merged output lets the failure messages show everything the child printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // `/proc/self/exe` is this binary; the filter runs only the disabled child test, which
    // normally stays skipped.
    child.start(QStringLiteral("/proc/self/exe"),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=MainWindowTerminationChild.DISABLED_EditsAndWaitsForTheSignal"});
    ASSERT_TRUE(child.waitForStarted(5000));
    // Waits up to 600 × 50 ms = 30 s for the ready file, stopping early if the child exits.
    for (int i = 0; i < 600 && !QFileInfo::exists(at("ready")) && child.state() == QProcess::Running; ++i)
        testing::waitMs(50);
    // Prints the child's output if it never got ready.
    ASSERT_TRUE(QFileInfo::exists(at("ready"))) << child.readAll().toStdString();

    ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
    // A save question would wait for ever.
    const bool quit = child.waitForFinished(30000);
    if (!quit) {
        child.kill();
        child.waitForFinished(5000);
    }
    const std::string output = child.readAll().toStdString();
    // A child still running means it waited on a question.
    ASSERT_TRUE(quit) << "still running 30 s after SIGTERM\n" << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    // gtest's summary line shows that the child test itself passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;

    const QByteArray autosave = testing::fileBytes(ProjectManager::autoSaveURL());
    // The autosave must decode as a project and hold the child's BPM 133.
    const DecodedProjectDocument decoded = ProjectDocument::decode(std::string_view(autosave.data(), autosave.size()));
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded.document->bpm, 133);
    // Synced before reading, so the flag the child process stored is read back in this process.
    UserDefaults::standard().sync();
    EXPECT_EQ(UserDefaults::standard().boolValue("autosaveHoldsUnsavedChanges"), true);
}

} // namespace
} // namespace quillaro
