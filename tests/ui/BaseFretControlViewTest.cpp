/*
 * Tests baseFretFromText and BaseFretControlView, which edits the base fret of the first block in
 * a TimelineModel. Clicking its number chip hides the chip and opens a FretTextField showing the
 * current value. Return, focus loss or a step button commit the typed value exactly once, while
 * Escape and non-numeric text leave the model unchanged. Setup clears QSettings before and after
 * each test, then sets the model's base fret to 3 and commits the pending snapshot.
 */
#include "ui/cells/BaseFretControlView.h"

#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/FretTextField.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace quillaro {
namespace {

TEST(BaseFretTextTest, TypedTextIsReadAsABaseFret)
{
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // The parser accepts full-width digits, a leading plus and surrounding whitespace, and clamps
    // the result into 1..20: 25 gives 20, and 0 and -3 give 1. It rejects text too long for 64
    // bits, empty text, letters, inner spaces, trailing letters, doubled signs and a circled one.
    for (const Case& c : std::vector<Case>{
             {"7", 7},
             {"\uFF17", 7},                        // full-width seven
             {"\u3000\uFF11\uFF12\u3000", 12},     // full-width 12 in ideographic spaces
             {"\uFF0B\uFF15", 5},                  // full-width plus and five
             {" 12\n", 12},
             {"+3", 3},
             {"25", 20},
             {"0", 1},
             {"-3", 1},
             {"99999999999999999999", std::nullopt}, // beyond 64 bits
             {"", std::nullopt},
             {"abc", std::nullopt},
             {"1 2", std::nullopt},
             {"3a", std::nullopt},
             {"+-3", std::nullopt},
             {"\u2460", std::nullopt}, // a circled one is no digit
         })
        EXPECT_EQ(baseFretFromText(QString::fromUtf8(c.text)), c.value) << c.text;
}

class BaseFretControlViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared settings keep stored values from other runs out of the control.
        QSettings().clear();
        model = std::make_unique<TimelineModel>();
        window.resize(200, 100);
        control = new BaseFretControlView(*model, 0, 3, 44, &window);
        window.show();
        // The model starts at base fret 3, matching the value the control was built with.
        model->setMeasureBaseFret(0, 3);
        model->commitPendingSnapshotIfNeeded();
    }
    void TearDown() override
    {
        delete control;
        model.reset();
        QSettings().clear();
    }

    // Reads the base fret of the model's first block, which is what a commit writes.
    std::int64_t base() const { return model->blocks.get()[0].baseFret; }

    FretTextField* openField()
    {
        // Clicking the number chip opens the entry; textField is null if it did not open.
        QTest::mouseClick(control->numberButton(), Qt::LeftButton);
        return control->textField();
    }

    std::unique_ptr<TimelineModel> model;
    QWidget window;
    BaseFretControlView* control = nullptr;
};

TEST_F(BaseFretControlViewTest, ReturnCommitsOnceEscapeCancels)
{
    FretTextField* field = openField();
    ASSERT_NE(field, nullptr);
    // While editing, the number chip is hidden and the field starts with the current 3.
    EXPECT_FALSE(control->numberButton()->isVisible());
    EXPECT_EQ(field->text(), "3");
    field->setText("7");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(base(), 7);
    EXPECT_FALSE(control->isEditing());
    EXPECT_TRUE(control->numberButton()->isVisible());
    // After the commit, the model is moved to 5 by hand. Finishing the closed field again, if it
    // still exists, must not write 7 back, so 5 stays.
    model->setMeasureBaseFret(0, 5);
    if (QPointer<FretTextField> closed = field)
        closed->finishEditing(); // a later loss of focus commits nothing more
    EXPECT_EQ(base(), 5);
    model->setMeasureBaseFret(0, 7);

    // Syncs the control's shown value with the model's 7 before the next edit.
    control->setBaseFret(7);
    field = openField();
    field->setText("12");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(base(), 7);
    EXPECT_FALSE(control->isEditing());

    field = openField();
    field->setText("x");
    field->finishEditing();
    EXPECT_EQ(base(), 7) << "text that is no number changes nothing";
    EXPECT_FALSE(control->isEditing());
}

TEST_F(BaseFretControlViewTest, SwitchingWindowsCommitsTheTypedTextOnce)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    FretTextField* field = openField();
    ASSERT_NE(field, nullptr);
    QApplication::processEvents(); // the field takes the focus
    ASSERT_TRUE(field->hasFocus());
    field->setText("9");

    // Activating another window takes the focus from the field and commits 9. Returning to the
    // first window after setting 5 checks that nothing is committed a second time.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QApplication::processEvents();
    EXPECT_EQ(base(), 9);
    EXPECT_FALSE(control->isEditing());
    model->setMeasureBaseFret(0, 5);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QApplication::processEvents();
    EXPECT_EQ(base(), 5) << "no second commit";
}

TEST_F(BaseFretControlViewTest, StepWhileEditingCommitsTheTypedTextFirst)
{
    FretTextField* field = openField();
    ASSERT_NE(field, nullptr);
    field->setText("12");
    QTest::mouseClick(control->upButton(), Qt::LeftButton);
    // The typed 12 is committed, then the shown 3 goes up by one.
    EXPECT_EQ(base(), 4);
    EXPECT_FALSE(control->isEditing());
}

} // namespace
} // namespace quillaro
