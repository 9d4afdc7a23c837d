/*
 * Drives FretTextField in a real window to check that an edit ends exactly once. It ends either as
 * a commit of the typed text or as a cancel, whether through Return, keypad Enter, Tab, moving
 * focus, switching windows or the host calling finishEditing, while a popup focus-out leaves the
 * edit open. halfWidthText is checked separately for its mapping of full-width forms. FieldWindow
 * places the field next to another line edit and records the callbacks. perform applies one user
 * step and then processes events, so the field's deferred reactions finish before the next step or
 * check.
 */
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "TypeCharacters.h"
#include "support/CaseName.h"
#include "ui/FretTextField.h"

namespace quillaro {
namespace {

TEST(HalfWidthText, MapsFullWidthFormsOnly)
{
    EXPECT_EQ(halfWidthText(u"１２０"_qs), "120");
    EXPECT_EQ(halfWidthText(u"－５"_qs), "-5");
    EXPECT_EQ(halfWidthText(u"＋１．５ｅ２"_qs), "+1.5e2");
    EXPECT_EQ(halfWidthText(u"\u3000９５\u3000"_qs), " 95 ");
    EXPECT_EQ(halfWidthText(u"ｉｎｆ"_qs), "inf");
    // Katakana passes through unchanged, so only full-width ASCII forms and the ideographic space
    // are mapped.
    EXPECT_EQ(halfWidthText(u"12ア"_qs), u"12ア"_qs);
    EXPECT_EQ(halfWidthText(QString()), QString());
}

// A window holding the field and another focusable widget.
struct FieldWindow {
    // Declared first, so they outlive the window: closing it may still commit.
    std::vector<QString> commits;
    // Counts cancel callbacks; every finish case expects either no cancel or exactly one.
    int cancels = 0;
    QWidget window;
    QWidget otherWindow;
    QLineEdit* other = nullptr;
    FretTextField* field = nullptr;

    // The default text "12" is what the cases that type nothing expect to see committed.
    explicit FieldWindow(const QString& initialText = "12")
    {
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        field = new FretTextField(initialText, 13, &window);
        layout->addWidget(other);
        layout->addWidget(field);
        field->setOnCommit([this](const QString& text) { commits.push_back(text); });
        field->setOnCancel([this] { ++cancels; });
        window.show();
        window.activateWindow();
        // Waiting for activation makes the field receive real focus events; without it, the
        // focus-out steps would have nothing to end.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        QApplication::processEvents(); // the deferred focus step
    }
};

enum class Step { type7, typeFullWidth120, returnKey, enterKey, escape, clickOther, tab, left, type1, backspace,
                  popupFocusOut, finishEditing, otherWindow, backToWindow };

void perform(FieldWindow& w, Step step)
{
    switch (step) {
    case Step::type7: QTest::keyClicks(w.field, "7"); break;
    case Step::typeFullWidth120: test::typeCharacters(w.field, u"１２０"_qs); break;
    case Step::returnKey: QTest::keyClick(w.field, Qt::Key_Return); break;
    case Step::enterKey: QTest::keyClick(w.field, Qt::Key_Enter); break;
    case Step::escape: QTest::keyClick(w.field, Qt::Key_Escape); break;
    // MouseFocusReason imitates a click on the other widget without moving the mouse.
    case Step::clickOther: w.other->setFocus(Qt::MouseFocusReason); break;
    case Step::tab: QTest::keyClick(w.field, Qt::Key_Tab); break;
    case Step::left: QTest::keyClick(w.field, Qt::Key_Left); break;
    case Step::type1: QTest::keyClicks(w.field, "1"); break;
    case Step::backspace: QTest::keyClick(w.field, Qt::Key_Backspace); break;
    case Step::popupFocusOut: {
        // Built by hand, this focus-out carries the reason a menu opening over the window would
        // give, so no real menu is needed.
        QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
        QApplication::sendEvent(w.field, &out);
        break;
    }
    case Step::finishEditing: w.field->finishEditing(); break;
    case Step::otherWindow:
        // Activating a second top-level window takes focus away from the field's window;
        // backToWindow returns it.
        w.otherWindow.show();
        w.otherWindow.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w.otherWindow));
        break;
    case Step::backToWindow:
        w.window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w.window));
        break;
    }
    // Flushes posted events after every step, so queued reactions have run before the next step.
    QApplication::processEvents();
}

struct FinishCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<QString> commits;
    int cancels;
};

class FretTextFieldFinish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FretTextFieldFinish, ReportsOnceWithTheTypedText)
{
    const FinishCase& c = GetParam();
    // Each case builds a fresh window, so callbacks from one case never reach another.
    FieldWindow w;
    for (Step step : c.steps)
        perform(w, step);
    EXPECT_EQ(w.commits, c.commits);
    EXPECT_EQ(w.cancels, c.cancels);
}

// Each case lists user steps and the commits and cancels expected after all of them. Typing starts
// from the selected "12", so "7" replaces it; Left then "1" gives "17"; and "7", "1", Backspace
// leaves "7". Cases with two finishing steps still expect a single report, and a popup focus-out
// on its own reports nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FretTextFieldFinish,
    ::testing::Values(
        // The shown text starts selected, so typing replaces it.
        FinishCase{"TypeThenReturn", {Step::type7, Step::returnKey}, {"7"}, 0},
        FinishCase{"KeypadEnter", {Step::type7, Step::enterKey}, {"7"}, 0},
        FinishCase{"SecondReturnDoesNothing", {Step::returnKey, Step::returnKey}, {"12"}, 0},
        FinishCase{"ReturnThenFocusElsewhere", {Step::type7, Step::returnKey, Step::clickOther}, {"7"}, 0},
        FinishCase{"EscapeThenFocusElsewhere", {Step::type7, Step::escape, Step::clickOther}, {}, 1},
        FinishCase{"ReturnAfterEscape", {Step::escape, Step::returnKey}, {}, 1},
        FinishCase{"FocusElsewhereCommits", {Step::type7, Step::clickOther}, {"7"}, 0},
        FinishCase{"TabCommits", {Step::type7, Step::tab}, {"7"}, 0},
        FinishCase{"WindowChangeCommitsOnce", {Step::type7, Step::otherWindow, Step::backToWindow}, {"7"}, 0},
        FinishCase{"FullWidthDigitsArriveAsAscii", {Step::typeFullWidth120, Step::returnKey}, {"120"}, 0},
        FinishCase{"ArrowKeysEdit", {Step::type7, Step::left, Step::type1, Step::returnKey}, {"17"}, 0},
        FinishCase{"BackspaceEdits", {Step::type7, Step::type1, Step::backspace, Step::returnKey}, {"7"}, 0},
        // A menu over the window leaves the entry open until the host ends it.
        FinishCase{"MenuOpeningKeepsEditing", {Step::type7, Step::popupFocusOut}, {}, 0},
        FinishCase{"HostEndsEditing", {Step::type7, Step::popupFocusOut, Step::finishEditing}, {"7"}, 0},
        FinishCase{"HostEndsAfterReturn", {Step::returnKey, Step::finishEditing}, {"12"}, 0}),
    test::CaseName());

TEST(FretTextField, TakesFocusWithTextSelectedAndInputMethodOff)
{
    FieldWindow w("105");
    EXPECT_TRUE(w.field->hasFocus());
    EXPECT_EQ(w.field->selectedText(), "105");
    // Both the widget attribute and the query report input methods off, so typed characters arrive
    // without composition, and full-width ones are mapped as halfWidthText does.
    EXPECT_FALSE(w.field->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_FALSE(w.field->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(w.field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST(FretTextField, CallsTheCurrentCallbacks)
{
    FieldWindow w;
    std::vector<QString> replaced;
    // Replaces the commit callback after construction; only the new one receives the commit, and
    // the one set by FieldWindow gets nothing.
    w.field->setOnCommit([&](const QString& text) { replaced.push_back(text); });
    perform(w, Step::returnKey);
    EXPECT_TRUE(w.commits.empty());
    EXPECT_EQ(replaced, std::vector<QString>{"12"});
    EXPECT_TRUE(w.field->isFinished());
}

} // namespace
} // namespace quillaro
