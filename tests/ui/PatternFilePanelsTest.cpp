/*
 * Tests that TimelineModel's pattern export and import, and its MIDI save, open real Qt file
 * dialogs once installPatternFilePanels has run. It also checks that accepting a dialog writes or
 * reads the file and reports the result through statusMessage. The fixture installs the panels,
 * builds a fresh model and shows a host window; the model's calls get this window as parent, so
 * openPanel finds their dialogs among its children. TearDown clears the presenter and revealer
 * hooks and deletes the exported pattern, because both the hooks and the patterns directory
 * outlive a single test. The last two tests call patternFilePanelRequest alone, with no dialog
 * shown.
 */
#include "ui/PatternFilePanels.h"

#include "ui/FileManagerReveal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>

namespace quillaro {
namespace {

namespace fs = std::filesystem;

class PatternFilePanelsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Sets the file panel presenter that TimelineModel uses. TearDown clears it again with
        // setFilePanelPresenter({}), so later tests start without it.
        installPatternFilePanels();
        model = std::make_unique<TimelineModel>();
        window.show();
    }
    void TearDown() override
    {
        model.reset();
        TimelineModel::setFilePanelPresenter({});
        TimelineModel::setFolderRevealer({});
        TimelineModel::setFileRevealer({});
        std::error_code ignored;
        // The exported pattern lands in the real patterns directory, not a temporary one, so it
        // has to be deleted here. The error_code overload keeps a missing file, as after a failed
        // test, from throwing.
        fs::remove(TimelineModel::patternsDirectoryURL() / "PanelGroove.qlrpat", ignored);
    }

    // Returns the first QFileDialog under the window, or null when none exists.
    QFileDialog* openPanel() const { return window.findChild<QFileDialog*>(); }

    QWidget window;
    std::unique_ptr<TimelineModel> model;
};

TEST_F(PatternFilePanelsTest, ExportAndImportGoThroughTheKitPanels)
{
    model->exportRhythmGuitarPatternToFile(0, &window);
    QFileDialog* save = openPanel();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->windowTitle(), "リズム和音パターンをファイルに保存");
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    // Both sides are canonicalised, so the same folder reached through a different spelling, such
    // as a symlink, still compares equal.
    EXPECT_EQ(QDir(save->directory()).canonicalPath(),
              QDir(QString::fromStdString(TimelineModel::patternsDirectoryURL().string())).canonicalPath());
    // fileNameEdit is the object name of the name field inside Qt's widget-based file dialog. The
    // test types the file name there, as a user would.
    auto* nameField = save->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(nameField, nullptr);
    EXPECT_EQ(nameField->text(), "パターン_C_8等分");
    nameField->setText("PanelGroove");
    // Accepting the dialog finishes the save without a button press. The .qlrpat extension is
    // added to the bare typed name, as the next two checks show.
    static_cast<QDialog*>(save)->accept();
    EXPECT_EQ(model->statusMessage.get(), "パターンを「PanelGroove.qlrpat」に保存しました");
    EXPECT_TRUE(fs::is_regular_file(TimelineModel::patternsDirectoryURL() / "PanelGroove.qlrpat"));
    // Deletes the accepted save dialog now. Without this, openPanel below could still find the old
    // save dialog instead of the new open dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Imports into measure index 2, which blocks[2] is checked against at the end.
    model->importRhythmGuitarPatternFromFile(2, &window);
    QFileDialog* open = openPanel();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->windowTitle(), "リズム和音パターン ファイルを開く");
    EXPECT_EQ(open->acceptMode(), QFileDialog::AcceptOpen);
    open->selectFile(QString::fromStdString((TimelineModel::patternsDirectoryURL() / "PanelGroove.qlrpat").string()));
    static_cast<QDialog*>(open)->accept();
    EXPECT_EQ(model->statusMessage.get(), "パターン「PanelGroove」を読み込みました");
    EXPECT_EQ(model->blocks.get()[2].rhythmGuitarPatternName, "PanelGroove");
}

TEST_F(PatternFilePanelsTest, ASavedMIDIFileIsShownSelectedInTheFileManager)
{
    QTemporaryDir exports;
    ASSERT_TRUE(exports.isValid());
    std::vector<QString> shown;
    // The revealer records each path it is asked to show instead of opening a file manager. It is
    // cleared right after the save, so it cannot leak into later tests.
    setFileRevealer([&](const QString& path) { shown.push_back(path); });
    model->promptSaveMIDI(&window);
    QFileDialog* save = openPanel();
    ASSERT_NE(save, nullptr);
    // A temporary directory keeps song.mid out of real folders; the directory is removed when
    // exports leaves scope.
    const QString target = exports.filePath("song.mid");
    save->selectFile(target);
    static_cast<QDialog*>(save)->accept();
    setFileRevealer({});
    EXPECT_TRUE(QFileInfo::exists(target));
    // The saved file is revealed exactly once, by the same full path that was selected.
    EXPECT_EQ(shown, std::vector<QString>{target});
}

TEST(PatternFilePanelRequest, AllowsThePatternExtensionThenJson)
{
    // The fields are given in order: save flag, title, prompt, directory, proposed name and
    // extension. A false flag gives an open panel.
    const FilePanelRequest request = patternFilePanelRequest(
        {false, "パーカッションパターン ファイルを開く", "開く", "/tmp/p", "", "qlrperc"});
    EXPECT_EQ(request.kind, FilePanelRequest::Kind::openFile);
    // Pattern panels accept JSON as a second extension by default. The MIDI case below turns that
    // off through acceptsJson.
    EXPECT_EQ(request.extensions, (QStringList{"qlrperc", "json"}));
    EXPECT_EQ(request.prompt, "開く");
    EXPECT_EQ(request.directory, "/tmp/p");
}

TEST(PatternFilePanelRequest, MIDIFilesAndFolderChoosers)
{
    TimelineModel::PatternFilePanel midi{true, "DAW用マルチトラックMIDIを保存", "保存", "", "Quillaro_Song", "mid"};
    midi.acceptsJson = false;
    const FilePanelRequest save = patternFilePanelRequest(midi);
    EXPECT_EQ(save.kind, FilePanelRequest::Kind::saveFile);
    EXPECT_EQ(save.extensions, QStringList{"mid"});
    EXPECT_EQ(save.proposedName, "Quillaro_Song");

    // Only the save flag, title and prompt are given. Setting choosesFolder gives a folder chooser
    // that may create folders and has no extension filter.
    TimelineModel::PatternFilePanel folder{false, "トラック別MIDI（4ファイル）の保存先フォルダを選択", "このフォルダに保存"};
    folder.choosesFolder = true;
    const FilePanelRequest choose = patternFilePanelRequest(folder);
    EXPECT_EQ(choose.kind, FilePanelRequest::Kind::chooseFolder);
    EXPECT_EQ(choose.canCreateFolders, true);
    EXPECT_TRUE(choose.extensions.isEmpty());
}

} // namespace
} // namespace quillaro
