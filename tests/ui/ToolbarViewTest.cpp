/*
 * Tests the toolbar row and the MIDI output picker with GoogleTest and Qt. ToolbarViewTest builds
 * a ToolbarView over ProjectTest's timeline, fretboard, project manager and MIDI models, plus its
 * own AudioExporter. Tests find chips by object name, click them, read back menu item lists, and
 * check the models, tooltips and chip labels. ToolbarExportTest also swaps the file-panel and
 * revealer hooks for recorders and restores them in TearDown. MIDIOutputPickerTest builds its own
 * MIDIManager on a RecordingMIDIBackend, so destinations can be plugged in and port creation can
 * be made to fail.
 */
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "WidgetSnapshot.h"
#include "model/AudioExporter.h"
#include "model/ExportTestSupport.h"
#include "model/ProjectTestSupport.h"
#include "platform/Paths.h"
#include "platform/RecordingMIDIBackend.h"
#include "support/SilentSoundEngine.h"
#include "ui/BusySpinner.h"
#include "ui/ChipButton.h"
#include "ui/FileManagerReveal.h"
#include "ui/Palette.h"
#include "ui/toolbar/BPMControlView.h"
#include "ui/toolbar/MIDIExportGroup.h"
#include "ui/toolbar/MIDIOutputPicker.h"
#include "ui/toolbar/ToolbarView.h"
#include "ui/toolbar/TransportGroup.h"

namespace quillaro::testing {
namespace {

// Flattens a menu into its titles, with each separator shown as "---", so a whole menu can be
// compared as one vector.
std::vector<QString> titles(const MenuItems& items)
{
    std::vector<QString> result;
    for (const MenuItem& item : items)
        result.push_back(item.kind == MenuItem::Kind::separator ? QStringLiteral("---") : item.title);
    return result;
}

// Returns a pointer to the first item whose title matches exactly, or nullptr if none does; the
// pointer is only valid while the list passed in is alive.
const MenuItem* findItem(const MenuItems& items, const QString& title)
{
    for (const MenuItem& item : items)
        if (item.title == title)
            return &item;
    return nullptr;
}

// A chip counts as marked only when its label's first part is a dot; a label with no parts has no
// dot.
bool chipHasDot(const ChipButton& button)
{
    const auto& parts = button.chip().label.parts;
    return !parts.empty() && parts.front().kind == LabelPart::Kind::dot;
}

// Fixture shared by the toolbar tests: it keeps one measure of the sample song so tests can resize
// the song, and it owns the toolbar built over the base fixture's models.
class ToolbarViewTest : public ProjectTest {
protected:
    // The base SetUp must run first so the models exist; the sample song must have at least one
    // measure, because setMeasureCount copies its first.
    void SetUp() override
    {
        ProjectTest::SetUp();
        ASSERT_FALSE(timeline->blocks.get().empty());
        sampleMeasure = timeline->blocks.get().front();
        toolbar = std::make_unique<ToolbarView>(ToolbarModels{*timeline, *fretboard, pm(), *midi, exporter});
    }
    // The toolbar is destroyed before the base class tears down the models it was built over.
    void TearDown() override
    {
        toolbar.reset();
        ProjectTest::TearDown();
    }

    // A missing name adds a non-fatal failure tagged with that name and returns nullptr, so later
    // checks in the test still run.
    ChipButton* chip(const char* name) const
    {
        auto* button = toolbar->findChild<ChipButton*>(name);
        EXPECT_NE(button, nullptr) << name;
        return button;
    }
    // Events are processed after the click so queued updates land before the test reads the models
    // or labels.
    void click(const char* name)
    {
        if (ChipButton* button = chip(name))
            QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }
    MenuItems projectMenu() { return toolbar->projectGroup()->projectMenuItems(); }
    MenuItems loopMenu() { return toolbar->transportGroup()->loopRangeMenuItems(); }
    // The song's measures, each a copy of the sample song's first.
    void setMeasureCount(std::size_t count)
    {
        MeasureList resized;
        for (std::size_t i = 0; i < count; ++i)
            resized.push_back(*sampleMeasure);
        // A count of 0 leaves the song with no measures.
        timeline->blocks.set(resized);
    }
    // Start and end are zero-based measure indices, so setLoopRange(0, 3) is shown to the user as
    // measures 1 to 4.
    std::pair<std::int64_t, std::int64_t> loopRange() const
    {
        return {timeline->loopStartMeasure.get(), timeline->loopEndMeasure.get()};
    }

    // Declared before the toolbar, so it would still outlive the toolbar if TearDown did not reset
    // it first.
    AudioExporter exporter;
    // Empty until SetUp copies the sample song's first measure into it.
    std::optional<MeasureBlock> sampleMeasure;
    std::unique_ptr<ToolbarView> toolbar;
};

// ---- frame -----------------------------------------------------------------

TEST_F(ToolbarViewTest, ControlsStandInTheirOrderAndTheSnapshotIsWritten)
{
    // At least 1280 px wide, or the size hint if that is wider, so the whole row fits and no
    // scroll bar appears.
    toolbar->resize(std::max(1280, toolbar->sizeHint().width()), toolbar->sizeHint().height());
    toolbar->show();
    QApplication::processEvents();

    // Object names in the left-to-right order the row must show them.
    const char* order[] = {"toolbarHeader", "projectMenu",    "openButton",    "saveButton",    "saveAsButton",
                           "mp3Button",     "undoButton",     "redoButton",    "midiOutputPicker",
                           "rewindButton",  "playStopButton", "loopButton",    "loopRangeMenu",
                           "centerFollowButton", "tempoMinus", "tempoValue",   "tempoPlus",     "tempoPresets",
                           "midiExportMenu", "midiDragSource"};
    int previousRight = 0;
    QString previous;
    // Each frame is mapped into toolbar coordinates and must not start left of the previous
    // control's right edge. QRect::right() is the last pixel column, so it equals left + width -
    // 1.
    for (const char* name : order) {
        auto* widget = toolbar->findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name;
        const QRect frame(widget->mapTo(toolbar.get(), QPoint(0, 0)), widget->size());
        EXPECT_GE(frame.left(), previousRight) << name << " after " << previous.toStdString();
        EXPECT_GT(frame.width(), 0) << name;
        previousRight = frame.right();
        previous = QString::fromLatin1(name);
    }
    // The transport and export groups stand at the right end.
    EXPECT_EQ(previousRight, toolbar->width() - 16 - 1);

    // An empty path means the snapshot could not be written.
    const QString png = test::saveWidgetPng(*toolbar, "toolbar");
    ASSERT_FALSE(png.isEmpty());
    EXPECT_GT(QFile(png).size(), 0);
}

TEST_F(ToolbarViewTest, NarrowWindowScrollsTheRowInsteadOfSqueezingIt)
{
    // The minimum width hint must allow 1000 px, so the narrow case below is reachable.
    EXPECT_LE(toolbar->minimumSizeHint().width(), 1000);
    auto* bar = toolbar->findChild<QScrollBar*>("toolbarScrollBar");
    ASSERT_NE(bar, nullptr);
    // 100 px beyond the size hint leaves slack, so the row must not scroll.
    const int wide = toolbar->sizeHint().width() + 100;
    toolbar->resize(wide, toolbar->height());
    toolbar->show();
    QApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    // The height without a scroll bar, compared against after the bar appears and disappears.
    const int rowHeight = toolbar->height();

    toolbar->resize(1000, rowHeight);
    QApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->pageStep(), 1000); // the handle's share is the visible part of the row
    EXPECT_GT(bar->maximum(), 0);
    // The style's standard bar stands below the row, which keeps its height.
    const int extent = bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    EXPECT_EQ(bar->height(), extent);
    EXPECT_EQ(toolbar->height(), rowHeight + extent);
    EXPECT_EQ(bar->mapTo(toolbar.get(), QPoint(0, 0)).y(), rowHeight);
    // At 1000 px these chips keep their size hints: the row scrolls instead of shrinking them.
    for (const char* name : {"saveButton", "playStopButton", "midiExportMenu"})
        EXPECT_EQ(chip(name)->size(), chip(name)->sizeHint()) << name;

    // Scrolled to its end, the row shows the export group at the right edge.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // The export chip's parent group must lie fully inside the toolbar's visible rect once the bar
    // is at its maximum.
    const QRect dragSource(chip("midiExportMenu")->parentWidget()->mapTo(toolbar.get(), QPoint(0, 0)),
                           chip("midiExportMenu")->parentWidget()->size());
    EXPECT_TRUE(toolbar->rect().contains(dragSource));

    // Widening again hides the bar and gives the height back to the row alone.
    toolbar->resize(wide, toolbar->height());
    QApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(toolbar->height(), rowHeight);
}

// ---- project controls --------------------------------------------------------

TEST_F(ToolbarViewTest, UntitledProjectMenuHasNoRevertAndNoRecents)
{
    // An untitled project has no revert entry and no recent-files list; a separator sets the audio
    // export entry apart.
    const std::vector<QString> expected{"プロジェクト",
                                        "新規プロジェクト (Ctrl+N)",
                                        "プロジェクトを開く... (Ctrl+O)",
                                        "保存 (Ctrl+S)",
                                        "名前をつけて保存... (Ctrl+Shift+S)",
                                        "---",
                                        "オーディオ書き出し (MP3 256kbps)... (Ctrl+E)"};
    EXPECT_EQ(titles(projectMenu()), expected);
    // Label part 1 holds the project name, which is the untitled placeholder here.
    EXPECT_EQ(chip("projectMenu")->chip().label.parts[1].text, "名称未設定");
}

TEST_F(ToolbarViewTest, SavedProjectMenuOffersRevertAndRecentFilesNewestFirst)
{
    // Saving three files in turn makes c.qlr the newest, so it is listed first.
    for (const char* name : {"a.qlr", "b.qlr", "c.qlr"})
        ASSERT_TRUE(pm().saveProject(at(name), *timeline, *fretboard, *midi));
    const MenuItems items = projectMenu();
    const std::vector<QString> all = titles(items);
    // The first seven titles are the untitled menu checked above, so the tail starts at index 7.
    const std::vector<QString> tail(all.begin() + 7, all.end());
    EXPECT_EQ(tail, (std::vector<QString>{"---", "最後に保存した状態に戻す", "最近開いたプロジェクト", "c.qlr",
                                          "b.qlr", "a.qlr"}));
    // The label shows the current file's name without its extension.
    EXPECT_EQ(chip("projectMenu")->chip().label.parts[1].text, "c");

    // Choosing a recent file loads it.
    findItem(items, "a.qlr")->action();
    EXPECT_EQ(pm().currentFileURL.get(), at("a.qlr"));
}

TEST_F(ToolbarViewTest, SaveWritesTheCurrentFileOrAsksForOne)
{
    // An untitled save opens the save panel, which the base fixture's dialogs record.
    click("saveButton");
    ASSERT_EQ(dialogs.panels.size(), 1u); // untitled: the save-as panel
    EXPECT_EQ(dialogs.panels[0].kind, ProjectDialogs::PanelRequest::Kind::save);

    // The file is deleted after saving, so only a real second save can recreate it; the panel
    // count staying at 1 shows no panel was asked for.
    ASSERT_TRUE(pm().saveProject(at("song.qlr"), *timeline, *fretboard, *midi));
    QFile::remove(at("song.qlr"));
    pm().hasUnsavedChanges.set(true);
    click("saveButton");
    EXPECT_EQ(dialogs.panels.size(), 1u);
    EXPECT_TRUE(QFile::exists(at("song.qlr")));
    EXPECT_FALSE(pm().hasUnsavedChanges.get());
}

TEST_F(ToolbarViewTest, SaveChipFollowsTheUnsavedMark)
{
    ChipButton* save = chip("saveButton");
    EXPECT_FALSE(chipHasDot(*save));
    EXPECT_EQ(save->toolTip(), "現在のプロジェクトファイルに上書き保存 (Ctrl+S)");
    pm().hasUnsavedChanges.set(true);
    EXPECT_TRUE(chipHasDot(*save));
    // Besides the dot, unsaved changes give the chip an orange outline at 0.8.
    EXPECT_EQ(save->chip().style.outline, quillaro::colors::orange(0.8));
    EXPECT_EQ(save->toolTip(), "未保存の変更があります。クリックで上書き保存 (Ctrl+S)");
}

TEST_F(ToolbarViewTest, HistoryButtonsFollowTheUndoStack)
{
    ChipButton* undo = chip("undoButton");
    ChipButton* redo = chip("redoButton");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(undo->toolTip(), "元に戻す (履歴なし)");

    // Each BPM change is committed as its own snapshot, giving three history entries: one undo
    // returns to 110 and redo restores 130.
    for (double bpm : {100.0, 110.0, 130.0}) {
        timeline->bpm.set(bpm);
        timeline->commitPendingSnapshotIfNeeded();
    }
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->toolTip(), "元に戻す / 巻き戻し (Ctrl+Z / 履歴 3 件)");

    click("undoButton");
    EXPECT_DOUBLE_EQ(timeline->bpm.get(), 110);
    EXPECT_TRUE(redo->isEnabled());
    click("redoButton");
    EXPECT_DOUBLE_EQ(timeline->bpm.get(), 130);
    EXPECT_FALSE(redo->isEnabled());
}

TEST_F(ToolbarViewTest, RunningExportShowsItsStatusAndDisablesOnlyTheExport)
{
    ChipButton* mp3 = chip("mp3Button");
    // The spinner is a child of the MP3 chip; the toolbar is shown first, because isVisible is
    // only true when every ancestor is visible.
    auto* spinner = mp3->findChild<BusySpinner*>();
    ASSERT_NE(spinner, nullptr);
    toolbar->show();
    EXPECT_FALSE(spinner->isVisible());

    // While exporting, the label shows a default busy text until the exporter sets a status, which
    // then replaces it.
    exporter.isExporting.set(true);
    EXPECT_FALSE(mp3->isEnabled());
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(mp3->chip().label.parts.back().text, "書き出し中...");
    exporter.statusText.set("レンダリング中 (2/4)");
    EXPECT_EQ(mp3->chip().label.parts.back().text, "レンダリング中 (2/4)");
    // The export menu entry is disabled along with the chip, while the other project controls stay
    // usable.
    EXPECT_FALSE(findItem(projectMenu(), "オーディオ書き出し (MP3 256kbps)... (Ctrl+E)")->enabled);
    for (const char* other : {"projectMenu", "openButton", "saveButton", "saveAsButton"})
        EXPECT_TRUE(chip(other)->isEnabled()) << other;

    exporter.isExporting.set(false);
    EXPECT_TRUE(mp3->isEnabled());
    EXPECT_FALSE(spinner->isVisible());
}

TEST_F(ToolbarViewTest, MP3ToolTipNamesTheLoopRangeFromOne)
{
    setMeasureCount(8);
    EXPECT_EQ(chip("mp3Button")->toolTip(),
              "全小節のミュートされていないトラックを MP3 (256kbps) で名前をつけて保存 (Ctrl+E)");
    // Zero-based measures 0 to 3 are named 1 to 4 in the tooltip.
    timeline->setLoopRange(0, 3);
    EXPECT_EQ(chip("mp3Button")->toolTip(),
              "リピート範囲（小節 1〜4）のミュートされていないトラックを MP3 (256kbps) で名前をつけて保存 (Ctrl+E)");
}

TEST_F(ToolbarViewTest, MP3ButtonHandsTheSongAndProjectNameToTheExporter)
{
    // The fake presenter records alerts and save panels instead of showing them; the results
    // arrive through the main queue, so the test waits for them.
    test::FakePresenter presenter;
    exporter.setPresenter(&presenter);
    setMeasureCount(0);
    click("mp3Button");
    ASSERT_TRUE(runMainQueueUntil([&] { return !presenter.alerts.empty(); }));
    EXPECT_EQ(presenter.alerts[0].title, "書き出す小節がありません");

    // The project is saved as Ballad so the proposed file name is built from the project name and
    // a four-measure range with no loop.
    ASSERT_TRUE(pm().saveProject(at("Ballad.qlr"), *timeline, *fretboard, *midi));
    setMeasureCount(4);
    click("mp3Button");
    ASSERT_TRUE(runMainQueueUntil([&] { return !presenter.panels.empty(); }));
    EXPECT_EQ(presenter.panels[0].nameFieldValue,
              AudioExporter::proposedFileName("Ballad", AudioExporter::exportRange(4, false, 0, 0)));
    // The presenter is detached before the local one goes out of scope.
    exporter.setPresenter(nullptr);
}

// ---- transport ---------------------------------------------------------------

TEST_F(ToolbarViewTest, TransportButtonsReachTheModel)
{
    click("playStopButton");
    EXPECT_TRUE(timeline->isPlaying.get());
    EXPECT_EQ(chip("playStopButton")->toolTip(), "停止 (スペースキー)");
    click("playStopButton");
    EXPECT_FALSE(timeline->isPlaying.get());
    EXPECT_EQ(chip("playStopButton")->toolTip(), "再生 (スペースキー)");

    // Seeking to beat 6 first makes the rewind visible as a return to beat 0.
    timeline->seek(6);
    click("rewindButton");
    EXPECT_DOUBLE_EQ(timeline->computeExactCurrentBeat(timeline->mediaTime()), 0);

    // The loop flag is compared with its starting value, so the test holds whatever the base
    // fixture sets it to.
    const bool looping = timeline->isLooping.get();
    click("loopButton");
    EXPECT_EQ(timeline->isLooping.get(), !looping);
    EXPECT_EQ(chip("loopButton")->toolTip(), looping ? "ループ再生 OFF" : "ループ再生 ON");
}

TEST_F(ToolbarViewTest, CentreFollowIsStoredAtOnce)
{
    // A default QSettings reads the application's store. The second read defaults to true, so only
    // a stored false passes.
    timeline->isCenterFollowEnabled.set(false);
    click("centerFollowButton");
    EXPECT_TRUE(timeline->isCenterFollowEnabled.get());
    EXPECT_TRUE(QSettings().value("isCenterFollowEnabled").toBool());
    EXPECT_EQ(chip("centerFollowButton")->chip().label.parts.back().text, "センター追従 ON");
    click("centerFollowButton");
    EXPECT_FALSE(QSettings().value("isCenterFollowEnabled", true).toBool());
}

TEST_F(ToolbarViewTest, LoopRangeMenuHasPresetsStartsAndEnds)
{
    struct Case {
        std::size_t measures;
        std::vector<QString> presets;
    };
    // Presets cover four measures each, and the last one is cut short: 6 measures give 1–4 and
    // 5–6, while 3 give only 1–3.
    const Case cases[] = {{3, {"小節 1 〜 3 をリピート"}},
                          {6, {"小節 1 〜 4 をリピート", "小節 5 〜 6 をリピート"}},
                          {8, {"小節 1 〜 4 をリピート", "小節 5 〜 8 をリピート"}}};
    for (const Case& c : cases) {
        setMeasureCount(c.measures);
        const std::vector<QString> all = titles(loopMenu());
        const auto header = std::find(all.begin(), all.end(), "4小節ごとの区間プリセット");
        ASSERT_NE(header, all.end());
        EXPECT_EQ(std::vector<QString>(header + 1, header + 1 + c.presets.size()), c.presets) << c.measures;
        EXPECT_EQ(*(header + 1 + c.presets.size()), "開始小節");
        // The count is three leading entries, the preset header, the presets, and two lists of
        // measures + 1 entries each; with 8 measures that is 3 + 1 + 2 + 18 = 24.
        EXPECT_EQ(all.size(), 3 + 1 + c.presets.size() + 2 * (c.measures + 1)) << c.measures;
    }
    setMeasureCount(100);
    // 100 measures give 25 presets, so 3 + 1 + 25 + 202 = 231 entries.
    EXPECT_EQ(loopMenu().size(), 3 + 1 + 25 + 2 * 101u);

    setMeasureCount(6);
    // Choosing the 5–6 preset stores zero-based 4 and 5, turns the section loop on, and the chip
    // shows the range one-based.
    findItem(loopMenu(), "小節 5 〜 6 をリピート")->action();
    EXPECT_EQ(timeline->loopStartMeasure.get(), 4);
    EXPECT_EQ(timeline->loopEndMeasure.get(), 5);
    EXPECT_TRUE(timeline->isSectionLoopEnabled.get());
    EXPECT_EQ(chip("loopRangeMenu")->chip().label.parts[0].text, "小節 5〜6");
}

TEST_F(ToolbarViewTest, LoopStartAndEndEntriesKeepTheRangeInOrder)
{
    // Choosing a start after the current end pulls the end along, so range 0..2 with start 5
    // becomes (4, 4); choosing an end before the start pulls the start back, so 4..7 with end 2
    // becomes (1, 1).
    setMeasureCount(8);
    timeline->setLoopRange(0, 2);
    findItem(loopMenu(), "小節 5 から")->action();
    EXPECT_EQ(loopRange(), (std::pair<std::int64_t, std::int64_t>(4, 4)));
    timeline->setLoopRange(4, 7);
    findItem(loopMenu(), "小節 2 まで")->action();
    EXPECT_EQ(loopRange(), (std::pair<std::int64_t, std::int64_t>(1, 1)));
}

TEST_F(ToolbarViewTest, WholeSongAndSectionEntries)
{
    // An empty song's menu holds only its title and the whole-song entry, which reads 1〜1 and is
    // checked.
    setMeasureCount(0);
    EXPECT_EQ(titles(loopMenu()), (std::vector<QString>{"ループ再生の範囲", "🔁 全体リピート (1〜1小節)"}));
    EXPECT_EQ(loopMenu()[1].symbol, "checkmark");

    setMeasureCount(8);
    timeline->isLooping.set(false);
    timeline->clearSectionLoop();
    // Choosing the whole-song range does not switch looping on, and the loop chip then has a
    // single label part.
    findItem(loopMenu(), "🔁 全体リピート (1〜8小節)")->action();
    EXPECT_FALSE(timeline->isLooping.get());
    EXPECT_EQ(chip("loopButton")->chip().label.parts.size(), 1u); // no text while not looping

    const MenuItems items = loopMenu();
    // Unlike the whole-song entry, the section entry also turns looping on.
    items[2].action(); // the section entry
    EXPECT_TRUE(timeline->isLooping.get());
    EXPECT_TRUE(timeline->isSectionLoopEnabled.get());
    EXPECT_EQ(loopMenu()[2].symbol, "checkmark");
    EXPECT_EQ(chip("loopButton")->chip().label.parts.back().text, "区間");

    // A section loop on an empty song shows the whole song in the range label.
    setMeasureCount(0);
    EXPECT_EQ(chip("loopRangeMenu")->chip().label.parts[0].text, "全体");
    EXPECT_EQ(chip("loopButton")->chip().label.parts.back().text, "区間");
}

// ---- MIDI export -----------------------------------------------------------------

class ToolbarExportTest : public ToolbarViewTest {
protected:
    // The file-panel hook records each panel's title and answers with the test folder for a folder
    // panel, or song.mid inside it otherwise. Both file revealers write into one list, so the
    // tests can compare a single list.
    void SetUp() override
    {
        ToolbarViewTest::SetUp();
        TimelineModel::setFilePanelPresenter([this](const TimelineModel::PatternFilePanel& panel, QObject*,
                                                    TimelineModel::FilePanelCompletion done) {
            panelTitles.push_back(panel.title);
            done(panel.choosesFolder ? folder.path() : folder / "song.mid");
        });
        TimelineModel::setFolderRevealer([this](const std::filesystem::path& shown) { revealedFolders.push_back(shown); });
        setFileRevealer([this](const QString& path) { revealedFiles.push_back(path); });
        TimelineModel::setFileRevealer(
            [this](const std::filesystem::path& shown) { revealedFiles.push_back(QString::fromStdString(shown.string())); });
    }
    // Every hook is reset to an empty function, so later tests never reach lambdas that capture
    // this fixture.
    void TearDown() override
    {
        TimelineModel::setFilePanelPresenter({});
        TimelineModel::setFolderRevealer({});
        TimelineModel::setFileRevealer({});
        setFileRevealer({});
        ToolbarViewTest::TearDown();
    }
    // Returns the toolbar's first MIDIDragSource child.
    MIDIDragSource* dragSource() const { return toolbar->findChild<MIDIDragSource*>(); }
    // The fixed temporary file that the drag source writes the whole song into.
    static QString dragFilePath()
    {
        return *Paths::temporaryDirectory() + QStringLiteral("/Quillaro_FullArrangement.mid");
    }

    std::vector<std::string> panelTitles;
    std::vector<std::filesystem::path> revealedFolders;
    std::vector<QString> revealedFiles;
};

TEST_F(ToolbarExportTest, MenuEntriesSaveOneFileOrOnePerTrack)
{
    MenuItems items = toolbar->exportGroup()->exportMenuItems();
    ASSERT_EQ(titles(items),
              (std::vector<QString>{"全トラックを1つのMIDIファイルとして保存 (.mid)",
                                    "トラック別に4つのMIDIファイルを保存 (ギター押し位置 / 主旋律 / リズム和音 / パーカッション)"}));
    // The single-file entry writes exactly the bytes of generateSMFData() to the chosen path.
    items[0].action();
    EXPECT_EQ(fileBytes(at("song.mid")), QByteArray(reinterpret_cast<const char*>(timeline->generateSMFData().data()),
                                                    qsizetype(timeline->generateSMFData().size())));
    items[1].action();
    std::size_t midiFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        midiFiles += entry.path().extension() == ".mid";
    // song.mid is in the same folder, so one file is added to one per track.
    EXPECT_EQ(midiFiles, 1 + timeline->tracks.get().size());
    EXPECT_EQ(panelTitles.size(), 2u);
    // Each entry asked for one panel. The single file is revealed itself, while the per-track
    // export reveals its folder.
    EXPECT_EQ(revealedFiles, std::vector<QString>{QString::fromStdString((folder / "song.mid").string())});
    EXPECT_EQ(revealedFolders, std::vector<std::filesystem::path>{folder.path()});
}

TEST_F(ToolbarExportTest, DragCarriesTheSongAsItIsAtTheDragStart)
{
    // Each makeDragData call rewrites the file from the current song, and the audio/midi data
    // matches the file; changing the BPM between calls changes the bytes.
    std::unique_ptr<QMimeData> first(dragSource()->makeDragData());
    ASSERT_EQ(first->urls().size(), 1);
    EXPECT_EQ(first->urls()[0].toLocalFile(), dragFilePath());
    const QByteArray before = fileBytes(dragFilePath());
    EXPECT_EQ(first->data("audio/midi"), before);

    timeline->bpm.set(97);
    std::unique_ptr<QMimeData> second(dragSource()->makeDragData());
    ASSERT_EQ(second->urls().size(), 1);
    const QByteArray after = fileBytes(dragFilePath());
    EXPECT_NE(before, after);
    const auto expected = timeline->generateSMFData();
    EXPECT_EQ(after, QByteArray(reinterpret_cast<const char*>(expected.data()), qsizetype(expected.size())));
    EXPECT_EQ(second->data("audio/midi"), after);
}

TEST_F(ToolbarExportTest, ClickRewritesAndRevealsTheFile)
{
    // The file is removed first, so its existence after the click shows the click wrote it before
    // revealing it.
    QFile::remove(dragFilePath());
    QTest::mouseClick(dragSource(), Qt::LeftButton);
    ASSERT_EQ(revealedFiles, std::vector<QString>{dragFilePath()});
    EXPECT_TRUE(QFile::exists(dragFilePath()));
}

TEST_F(ToolbarExportTest, UnwritableDragFileDeliversAndRevealsNothing)
{
    QFile::remove(dragFilePath());
    // The drag path becomes a symbolic link to a file that does not exist. The drag data then has
    // no formats, nothing is revealed, and the link target is never created.
    ASSERT_TRUE(QFile::link(at("elsewhere.mid"), dragFilePath()));
    std::unique_ptr<QMimeData> data(dragSource()->makeDragData());
    EXPECT_TRUE(data->formats().isEmpty());
    dragSource()->revealFile();
    EXPECT_TRUE(revealedFiles.empty());
    EXPECT_FALSE(QFile::exists(at("elsewhere.mid")));
    // The drag path is shared across tests, so the link is removed.
    QFile::remove(dragFilePath());
}

// ---- MIDI output picker --------------------------------------------------------

class MIDIOutputPickerTest : public ::testing::Test {
protected:
    void SetUp() override { create(); }
    // The picker is reset before the manager it was built on. A non-empty port name makes the
    // backend fail to create that port with -1, and events run so the manager's startup work
    // finishes before the picker reads it.
    void create(const std::string& failingPort = {})
    {
        picker.reset();
        manager.reset();
        auto b = std::make_unique<RecordingMIDIBackend>();
        backend = b.get();
        if (!failingPort.empty())
            backend->failCreation(failingPort, -1);
        manager = std::make_shared<MIDIManager>(std::move(b), std::make_unique<SilentSynth>());
        QApplication::processEvents();
        picker = std::make_unique<MIDIOutputPicker>(*manager);
    }
    // Each entry pairs the item's id data with its visible text.
    std::vector<std::pair<QString, QString>> entries() const
    {
        std::vector<std::pair<QString, QString>> result;
        const QComboBox* popUp = picker->destinationPopUp();
        for (int i = 0; i < popUp->count(); ++i)
            result.emplace_back(popUp->itemData(i).toString(), popUp->itemText(i));
        return result;
    }
    // Waits until the manager lists the five built-in entries plus every backend destination.
    void plugIn(std::vector<MIDIEndpointInfo> devices)
    {
        backend->setDestinations(std::move(devices));
        ASSERT_TRUE(runMainQueueUntil([&] { return manager->availableDestinations.get().size() == 5 + backend->destinations().size(); }));
    }

    RecordingMIDIBackend* backend = nullptr;
    std::shared_ptr<MIDIManager> manager;
    std::unique_ptr<MIDIOutputPicker> picker;
};

// The five built-in ids and labels, which head the popup before any system destination.
const std::vector<std::pair<QString, QString>> builtInEntries{
    {"virtual:QuillaroOut1", "仮想ポート: QuillaroOut1"},
    {"virtual:QuillaroOut2", "仮想ポート: QuillaroOut2"},
    {"virtual:QuillaroOut3", "仮想ポート: QuillaroOut3"},
    {"virtual:Quillaro Out", "仮想ポート: 全ポート (Out 1/2/3)"},
    {"all:AllDestinations", "すべての送信先 (仮想ポート + 全MIDI)"}};

TEST_F(MIDIOutputPickerTest, ListsTheBuiltInEntriesThenTheSystemsDestinations)
{
    EXPECT_EQ(entries(), builtInEntries);
    // The all-ports virtual entry is selected by default, and the dot shows the ports as active.
    EXPECT_EQ(picker->destinationPopUp()->currentText(), "仮想ポート: 全ポート (Out 1/2/3)");
    EXPECT_TRUE(picker->dotIsActive());

    // A named endpoint gets an id from its number (42). An endpoint with no name gets a fallback
    // name numbered by its place in the list, and its id is built from that name.
    plugIn({{0, "synth_in", "Synth", 42}, {0, "", "", 0}});
    auto expected = builtInEntries;
    expected.emplace_back("dest:42", "Synth");
    expected.emplace_back("dest:MIDI送信先 2:1", "MIDI送信先 2");
    EXPECT_EQ(entries(), expected);
}

TEST_F(MIDIOutputPickerTest, ChoiceIsBoundBothWays)
{
    QComboBox* popUp = picker->destinationPopUp();
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to act as a user's
    // choice of the all-destinations entry.
    popUp->setCurrentIndex(4);
    Q_EMIT popUp->activated(4);
    EXPECT_EQ(manager->selectedDestinationId.get(), "all:AllDestinations");

    // The binding also runs the other way: setting the model's id moves the popup.
    manager->selectedDestinationId.set("virtual:QuillaroOut2");
    EXPECT_EQ(popUp->currentText(), "仮想ポート: QuillaroOut2");
}

TEST_F(MIDIOutputPickerTest, RescanFallsBackWhenTheChosenDestinationWentAway)
{
    plugIn({{0, "synth_in", "Synth", 42}});
    manager->selectedDestinationId.set("dest:42");
    EXPECT_EQ(picker->destinationPopUp()->currentText(), "Synth");

    // When the chosen device disappears and the list is rescanned, the selection falls back to the
    // all-ports virtual entry.
    plugIn({});
    QTest::mouseClick(picker->findChild<ChipButton*>("midiRescanButton"), Qt::LeftButton);
    ASSERT_TRUE(runMainQueueUntil([&] { return manager->selectedDestinationId.get() == "virtual:Quillaro Out"; }));
    EXPECT_EQ(entries(), builtInEntries);
    EXPECT_EQ(picker->destinationPopUp()->currentText(), "仮想ポート: 全ポート (Out 1/2/3)");
}

TEST_F(MIDIOutputPickerTest, DotIsRedWhenTheVirtualSourcesFailed)
{
    // If creating one virtual port fails, the manager reports the ports as inactive and the dot
    // turns off.
    create("QuillaroOut2");
    EXPECT_FALSE(manager->isVirtualPortActive.get());
    EXPECT_FALSE(picker->dotIsActive());
}

} // namespace
} // namespace quillaro::testing
