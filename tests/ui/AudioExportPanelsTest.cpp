/*
 * Checks that AudioExportPanels shows a save request as a window-modal QFileDialog. The dialog
 * carries the request's title, a message label named filePanelMessage and the suggested file name.
 * The callback receives the chosen path with .mp3 appended on accept, and an empty optional on
 * cancel. Each test finds the dialog through the widget tree and closes it directly, so the tests
 * never block.
 */
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "ui/AudioExportPanels.h"

namespace quillaro {
namespace {

TEST(AudioExportPanels, SavePanelAsksForAnMP3FileAndShowsTheExportedRange)
{
    // The panels are parented to a shown window, so findChild can reach the dialog they open.
    QWidget window;
    window.show();
    AudioExportPanels panels(&window);
    AudioExportPresenter::SavePanel request;
    request.title = "オーディオ書き出し (MP3 256kbps)";
    request.prompt = "書き出し";
    request.message = "小節 1〜4 を書き出します";
    request.nameFieldValue = "Ballad_1-4";

    std::vector<std::optional<std::string>> results;
    panels.presentSavePanel(request, [&](std::optional<std::string> path) { results.push_back(std::move(path)); });
    auto* dialog = window.findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "オーディオ書き出し (MP3 256kbps)");
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    auto* message = dialog->findChild<QLabel*>("filePanelMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "小節 1〜4 を書き出します");
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Ballad_1-4");

    // The typed name has no extension; the expected result is Mix.mp3 in the dialog's current
    // folder.
    name->setText("Mix");
    const QString folder = dialog->directory().absolutePath();
    static_cast<QDialog*>(dialog)->accept();
    // The callback has already run by the time accept returns, and it ran exactly once.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], QDir(folder).filePath("Mix.mp3").toStdString());
}

TEST(AudioExportPanels, CancelledPanelAnswersNothing)
{
    AudioExportPanels panels;
    std::vector<std::optional<std::string>> results;
    // An empty request has no parent window. If the dialog is not reported as the active modal
    // widget, the visible QFileDialog among the top-level widgets is used instead.
    panels.presentSavePanel({}, [&](std::optional<std::string> path) { results.push_back(std::move(path)); });
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if ((dialog = qobject_cast<QFileDialog*>(top)) && dialog->isVisible())
                break;
    }
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    ASSERT_EQ(results.size(), 1u);
    // Cancelling gives nullopt rather than an empty path string.
    EXPECT_FALSE(results[0].has_value());
}

} // namespace
} // namespace quillaro
