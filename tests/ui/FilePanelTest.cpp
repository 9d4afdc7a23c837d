/*
 * Checks the file panels built from a FilePanelRequest: the dialog each kind of request produces,
 * and how the first allowed extension is appended to a typed name. Also checks that the save panel
 * starts in its folder, asks before replacing the file it will return, and reports its result once
 * through a callback. That panel is window-modal with a parent and application-modal without one.
 */
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "support/CaseName.h"
#include "ui/AudioExportPanels.h"
#include "ui/FilePanel.h"
#include "ui/ProjectPanels.h"

namespace quillaro {
namespace {

using Kind = FilePanelRequest::Kind;

// Each case pairs a request with the QFileDialog modes, default suffix, name filters and read-only
// flag it must produce.
struct PanelCase {
    const char* name;
    FilePanelRequest request;
    QFileDialog::AcceptMode acceptMode;
    QFileDialog::FileMode fileMode;
    QString defaultSuffix;
    QStringList nameFilters;
    bool readOnly;
};

class FilePanelConfiguration : public testing::TestWithParam<PanelCase> {};

TEST_P(FilePanelConfiguration, TakesTitlePromptTypesAndMode)
{
    const PanelCase& c = GetParam();
    std::unique_ptr<QFileDialog> dialog(createFilePanel(c.request, nullptr));
    EXPECT_EQ(dialog->windowTitle(), c.request.title);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), c.request.prompt);
    EXPECT_EQ(dialog->acceptMode(), c.acceptMode);
    EXPECT_EQ(dialog->fileMode(), c.fileMode);
    EXPECT_EQ(dialog->defaultSuffix(), c.defaultSuffix);
    EXPECT_EQ(dialog->nameFilters(), c.nameFilters);
    EXPECT_EQ(dialog->testOption(QFileDialog::ReadOnly), c.readOnly) << "folders can be created unless read-only";
    // Every panel uses Qt's own dialog rather than the platform one, which keeps child widgets
    // such as fileNameEdit reachable to these tests.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
}

// Leaving canCreateFolders unset lets the panel choose by kind, as the cases show.
FilePanelRequest request(Kind kind, QString title, QString prompt, QStringList extensions,
                         std::optional<bool> canCreateFolders = std::nullopt)
{
    FilePanelRequest r;
    r.kind = kind;
    r.title = std::move(title);
    r.prompt = std::move(prompt);
    r.extensions = std::move(extensions);
    r.canCreateFolders = canCreateFolders;
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Panels, FilePanelConfiguration,
    testing::Values(
        PanelCase{"OpenProject", request(Kind::openFile, "プロジェクトを開く", "開く", {"qlr", "json"}),
                  QFileDialog::AcceptOpen, QFileDialog::ExistingFile, "", {"*.qlr *.json"}, true},
        PanelCase{"SaveProjectAs",
                  request(Kind::saveFile, "プロジェクトに名前をつけて保存", "保存", {"qlr", "json"}, true),
                  QFileDialog::AcceptSave, QFileDialog::AnyFile, "qlr", {"*.qlr *.json"}, false},
        PanelCase{"SaveTrackMIDI", request(Kind::saveFile, "「主旋律/アドリブ」MIDI出力（全小節）", "保存", {"mid"}),
                  QFileDialog::AcceptSave, QFileDialog::AnyFile, "mid", {"*.mid"}, false},
        PanelCase{"SaveAnyData", request(Kind::saveFile, "保存", "保存", {}), QFileDialog::AcceptSave,
                  QFileDialog::AnyFile, "", {"All Files (*)"}, false},
        PanelCase{"ChooseFolder",
                  request(Kind::chooseFolder, "トラック別MIDI（4ファイル）の保存先フォルダを選択", "このフォルダに保存",
                          {}, true),
                  QFileDialog::AcceptOpen, QFileDialog::Directory, "", {"All Files (*)"}, false}),
    test::CaseName());

// Only the last suffix counts, matched without regard to case: My.Song gets .qlr, Song.QLR and
// Song.qlr.json stay as typed, Song.txt becomes Song.txt.qlr, and an empty name stays empty.
TEST(FilePanel, AllowedExtensionIsAppendedOnlyWhenMissing)
{
    const QStringList project{"qlr", "json"};
    const struct {
        const char* typed;
        const char* expected;
    } cases[] = {{"Song", "Song.qlr"},         {"Song.qlr", "Song.qlr"},         {"Song.QLR", "Song.QLR"},
                 {"Song.json", "Song.json"},   {"Song.txt", "Song.txt.qlr"},     {"My.Song", "My.Song.qlr"},
                 {"Song.qlr.json", "Song.qlr.json"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(nameWithAllowedExtension(c.typed, project), c.expected) << c.typed;
    EXPECT_EQ(nameWithAllowedExtension("Song.txt", {}), "Song.txt") << "no restriction";
}

class SavePanel : public testing::Test {
protected:
    // A save request for project files that starts in the fixture's temporary folder with the name
    // MyProject filled in.
    FilePanelRequest saveRequest() const
    {
        FilePanelRequest r = request(Kind::saveFile, "プロジェクトに名前をつけて保存", "保存", {"qlr", "json"});
        r.directory = folder.path();
        r.proposedName = "MyProject";
        return r;
    }

    // Types the name into the dialog's file name field and accepts; returns the first selected
    // path, or an empty string if the dialog did not end as accepted.
    QString typeAndAccept(QFileDialog& dialog, const QString& name)
    {
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText(name);
        static_cast<QDialog&>(dialog).accept();
        return dialog.result() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    }

    QTemporaryDir folder;
    QWidget window;
};

TEST_F(SavePanel, ProjectAndMP3PanelsStartInTheFolderTheyAreGiven)
{
    window.show();
    // Folders are compared by canonical path, so a temporary folder reached through a symbolic
    // link still matches.
    const QString expected = QDir(folder.path()).canonicalPath();
    ProjectPanels projectPanels(&window);
    for (const auto kind : {ProjectDialogs::PanelRequest::Kind::open, ProjectDialogs::PanelRequest::Kind::save}) {
        ProjectDialogs::PanelRequest request;
        request.kind = kind;
        request.directory = folder.path();
        QString shown;
        QTimer poll;
        // runProjectPanel blocks while its dialog is open, so this 10 ms timer finds the modal
        // file dialog, records its folder and rejects it, which makes the run return false.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                poll.stop();
                shown = dialog->directory().canonicalPath();
                dialog->reject();
            }
        });
        poll.start(10);
        EXPECT_FALSE(projectPanels.runProjectPanel(request));
        EXPECT_EQ(shown, expected);
    }

    // The MP3 save panel returns at once, so its dialog is found as a child of the window instead
    // of by polling.
    AudioExportPanels mp3Panels(&window);
    AudioExportPresenter::SavePanel request;
    request.directory = folder.path().toStdString();
    mp3Panels.presentSavePanel(request, [](std::optional<std::string>) {});
    auto* dialog = window.findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->directory().canonicalPath(), expected);
    dialog->reject();
}

TEST_F(SavePanel, ProposesTheNameInTheStartingFolder)
{
    std::unique_ptr<QFileDialog> dialog(createFilePanel(saveRequest(), nullptr));
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
    EXPECT_EQ(dialog->findChild<QLineEdit*>("fileNameEdit")->text(), "MyProject");
}

TEST_F(SavePanel, ReturnsTheNameWithTheAllowedExtension)
{
    std::unique_ptr<QFileDialog> dialog(createFilePanel(saveRequest(), nullptr));
    // Song.txt has no allowed extension, so .qlr is appended to the returned path.
    EXPECT_EQ(typeAndAccept(*dialog, "Song.txt"), folder.filePath("Song.txt.qlr"));

    std::unique_ptr<QFileDialog> again(createFilePanel(saveRequest(), nullptr));
    EXPECT_EQ(typeAndAccept(*again, "Song"), folder.filePath("Song.qlr"));
}

TEST_F(SavePanel, AsksBeforeReplacingTheFileItWillReturn)
{
    // Song.txt does not exist, but the panel returns Song.txt.qlr, which does:
    // the replace question must be asked, and declining keeps the panel open.
    QFile existing(folder.filePath("Song.txt.qlr"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    std::unique_ptr<QFileDialog> dialog(createFilePanel(saveRequest(), nullptr));
    dialog->show();
    QString question;
    // The zero-delay timer runs inside the replace question's modal loop, records the question's
    // text and answers No.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        question = box->text();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_TRUE(typeAndAccept(*dialog, "Song.txt").isEmpty());
    EXPECT_TRUE(question.contains("Song.txt.qlr")) << question.toStdString();
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(SavePanel, PresentedPanelIsWindowModalAndCompletesOnce)
{
    window.show();
    std::vector<std::optional<QString>> results;
    // With a parent the panel is window-modal and shown at once; accepting calls the completion
    // exactly once with the extended path.
    QFileDialog* dialog = presentFilePanel(saveRequest(), &window, [&](std::optional<QString> path) {
        results.push_back(std::move(path));
    });
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->isVisible());
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("Arrangement");
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], folder.filePath("Arrangement.qlr"));
}

TEST_F(SavePanel, CancelledPanelCompletesWithNothing)
{
    std::vector<std::optional<QString>> results;
    QFileDialog* dialog = presentFilePanel(saveRequest(), nullptr, [&](std::optional<QString> path) {
        results.push_back(std::move(path));
    });
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal) << "no window to attach to";
    // Rejecting still calls the completion once, with no path.
    dialog->reject();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].has_value());
}

} // namespace
} // namespace quillaro
