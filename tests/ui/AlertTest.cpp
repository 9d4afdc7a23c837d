/*
 * Checks that createAlert turns an AlertRequest into a QMessageBox with the request's message,
 * informative text, icon and buttons, and that runAlert reports which button was pressed. Boxes
 * from createAlert are built and inspected directly. runAlert blocks in the box's modal loop, so
 * its test queues the click on a zero-delay timer that fires inside that loop.
 */
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "ui/Alert.h"

namespace quillaro {
namespace {

// Shared three-button request: save and quit, quit without saving, cancel. Tests copy it and drop
// buttons to reach the other cases.
const AlertRequest quitPrompt{AlertRequest::Style::warning,
                              "「Song」への変更を保存しますか？",
                              "「保存せずに終了」を選ぶと、最後に保存した .qlr ファイルの内容がそのまま保たれます。",
                              {"保存して終了", "保存せずに終了", "キャンセル"}};

// Finds a box button by its visible label. Returns null when no label matches, or when the match
// is not a QPushButton.
QPushButton* buttonWithText(QMessageBox& box, const QString& text)
{
    for (QAbstractButton* button : box.buttons())
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

TEST(Alert, FirstButtonIsDefaultAndCancelAnswersEscape)
{
    // The box has no parent, so the unique_ptr owns it and deletes it at the end of the test.
    std::unique_ptr<QMessageBox> box(createAlert(quitPrompt, nullptr));
    EXPECT_EQ(box->text(), quitPrompt.message);
    EXPECT_EQ(box->informativeText(), quitPrompt.informativeText);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    // Buttons keep request order, so three labels give exactly three buttons.
    ASSERT_EQ(box->buttons().size(), 3);
    EXPECT_EQ(box->defaultButton(), buttonWithText(*box, "保存して終了"));
    EXPECT_EQ(box->escapeButton(), buttonWithText(*box, "キャンセル"));
    // The first label is the default button and carries AcceptRole.
    EXPECT_EQ(box->buttonRole(buttonWithText(*box, "保存して終了")), QMessageBox::AcceptRole);
}

TEST(Alert, WithoutCancelEscapeDoesNotAnswer)
{
    // Removing the last label removes the cancel button, and then Escape maps to no button at all.
    AlertRequest twoButtons = quitPrompt;
    twoButtons.buttons.removeLast();
    std::unique_ptr<QMessageBox> box(createAlert(twoButtons, nullptr));
    EXPECT_EQ(box->escapeButton(), nullptr);

    // An empty button list still yields one OK button, which also answers Escape because it is the
    // only way to close the box.
    std::unique_ptr<QMessageBox> single(createAlert({AlertRequest::Style::informational, "書き出しエラー", "", {}}, nullptr));
    ASSERT_EQ(single->buttons().size(), 1);
    EXPECT_EQ(single->buttons()[0]->text(), "OK");
    EXPECT_EQ(single->escapeButton(), single->buttons()[0]);
}

TEST(Alert, RunReturnsTheIndexOfThePressedButtonInRequestOrder)
{
    // Each pass presses a different label, from 0 to 2, and expects runAlert to return that same
    // index.
    for (int pressed = 0; pressed < 3; ++pressed) {
        // The timer fires once runAlert's modal loop is running, when the box is the active modal
        // widget. The lambda holds pressed by reference, which works because runAlert returns
        // before the next pass changes it.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            buttonWithText(*box, quitPrompt.buttons[pressed])->click();
        });
        EXPECT_EQ(runAlert(quitPrompt, nullptr), pressed);
    }
}

} // namespace
} // namespace quillaro
