/*
 * Tests BPMControlView. It covers the static tempoFromText parser, the minus and plus chips that
 * step the timeline's bpm, the value chip that opens a FretTextField entry, and the preset menu.
 * The entry commits on Return, focus loss, a step click, a preset or Space, and changes nothing on
 * Escape or rejected text. Each fixture test builds a fresh TimelineModel showing 120. It sits in
 * an active window beside a QLineEdit that can take the focus away. Clicks are followed by
 * processEvents because some of the entry's steps, such as focusing the field, run after the click
 * returns.
 */
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

#include "TypeCharacters.h"
#include "model/TimelineModel.h"
#include "support/CaseName.h"
#include "ui/ChipButton.h"
#include "ui/FretTextField.h"
#include "ui/TimelineKeyFilter.h"
#include "ui/toolbar/BPMControlView.h"

namespace quillaro {
namespace {

// One parser case: a name used for the test's name, the input text, and the expected tempo, or
// nullopt when the text is rejected.
struct TextCase {
    const char* name;
    QString text;
    std::optional<double> tempo;
};

class TempoFromText : public ::testing::TestWithParam<TextCase> {};

TEST_P(TempoFromText, ParsesRoundsAndClamps)
{
    EXPECT_EQ(BPMControlView::tempoFromText(GetParam().text), GetParam().tempo);
}

// The cases give the parser's rules. It accepts full-width digits and signs, and trims ordinary or
// ideographic spaces around the number. Exponent and hex-float forms are read, so 0x1p7 gives 128.
// Values round half up (99.5 gives 100, 99.4 gives 99) and are clamped into 40..260. So a
// full-width minus 50 gives 40, infinities go to the nearer limit, and nan gives 260. Trailing
// letters, a decimal comma, inner spaces and two numbers are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, TempoFromText,
    ::testing::Values(TextCase{"FullWidthDigits", u"１２０"_qs, 120}, TextCase{"SpacesAround", " 95 ", 95},
                    TextCase{"IdeographicSpaces", u"\u3000９５\u3000"_qs, 95}, TextCase{"HalfUp", "99.5", 100},
                    TextCase{"BelowHalf", "99.4", 99}, TextCase{"Exponent", "1e2", 100},
                    TextCase{"PlusSign", "+130", 130}, TextCase{"HexFloat", "0x1p7", 128},
                    TextCase{"TooSlow", "20", 40}, TextCase{"TooFast", "1000", 260},
                    TextCase{"FullWidthMinus", u"－５０"_qs, 40}, TextCase{"Infinity", "inf", 260},
                    TextCase{"NegativeInfinity", "-infinity", 40}, TextCase{"NotANumber", "nan", 260},
                    TextCase{"Letters", "abc", std::nullopt}, TextCase{"NumberThenLetters", "12a", std::nullopt},
                    TextCase{"Empty", "", std::nullopt}, TextCase{"OnlySpaces", "   ", std::nullopt},
                    TextCase{"DecimalComma", "1,5", std::nullopt}, TextCase{"InnerSpace", "9 5", std::nullopt},
                    TextCase{"TwoNumbers", "120 130", std::nullopt}),
    test::CaseName());

class BPMControlViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The timeline comes first because the control is built on a reference to it.
        timeline = std::make_unique<TimelineModel>();
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        control = new BPMControlView(*timeline, &window);
        layout->addWidget(other);
        layout->addWidget(control);
        window.show();
        window.activateWindow();
        // The focus tests need a truly active window, so setup fails outright if activation never
        // happens.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override
    {
        // The control is deleted before the timeline is reset. Otherwise the window would destroy
        // it later, after the model it refers to is gone.
        delete control;
        timeline.reset();
    }

    // Finds a chip by object name, or null when absent.
    ChipButton* button(const char* name) { return control->findChild<ChipButton*>(name); }
    void click(const char* name)
    {
        ChipButton* target = button(name);
        ASSERT_NE(target, nullptr) << name;
        QTest::mouseClick(target, Qt::LeftButton);
        // Lets the effects of the click settle before the test reads the model.
        QApplication::processEvents();
    }
    // Opens the entry and types into the field.
    FretTextField* typeInField(const QString& text)
    {
        click("tempoValue");
        QApplication::processEvents(); // the field's focus step
        FretTextField* field = control->textField();
        EXPECT_NE(field, nullptr);
        if (field)
            test::typeCharacters(field, text);
        return field;
    }
    QString shownValue() { return button("tempoValue")->text(); }

    std::unique_ptr<TimelineModel> timeline;
    QWidget window;
    QLineEdit* other = nullptr;
    BPMControlView* control = nullptr;
};

TEST_F(BPMControlViewTest, StepsByOneWithinTheLimits)
{
    struct Case {
        double start;
        const char* button;
        double expected;
    };
    // A step keeps any fraction (120.5 to 119.5 or 121.5), but the result is clamped into 40..260.
    // So 40.5 − 1 = 39.5 becomes 40, and 259.6 + 1 = 260.6 becomes 260.
    const Case cases[] = {{120, "tempoPlus", 121},  {120, "tempoMinus", 119},   {40, "tempoMinus", 40},
                          {260, "tempoPlus", 260},  {120.5, "tempoMinus", 119.5}, {120.5, "tempoPlus", 121.5},
                          {40.5, "tempoMinus", 40}, {259.6, "tempoPlus", 260}};
    for (const Case& c : cases) {
        timeline->bpm.set(c.start);
        click(c.button);
        EXPECT_DOUBLE_EQ(timeline->bpm.get(), c.expected) << c.start << " " << c.button;
    }
}

TEST_F(BPMControlViewTest, ShowsTheRoundedTempo)
{
    EXPECT_EQ(shownValue(), "120");
    // The chip shows the tempo rounded half up, the same way the parser rounds: 99.5 shows as 100.
    timeline->bpm.set(99.5);
    EXPECT_EQ(shownValue(), "100");
    timeline->bpm.set(99.4);
    EXPECT_EQ(shownValue(), "99");
}

TEST_F(BPMControlViewTest, TypedTempoIsSetOnReturn)
{
    FretTextField* field = typeInField(u"１３５"_qs);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(control->inputState().isEditing.get());
    EXPECT_EQ(field->text(), "135"); // the field itself turns full-width digits into ASCII
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(timeline->bpm.get(), 135);
    // A commit ends editing and removes the field, so textField returns null again.
    EXPECT_FALSE(control->inputState().isEditing.get());
    EXPECT_EQ(control->textField(), nullptr);
    EXPECT_EQ(shownValue(), "135");
}

TEST_F(BPMControlViewTest, EntryStartsWithTheShownTempoSelected)
{
    // 88.6 shows as 89. The entry opens with that text fully selected and focused, so typing
    // replaces it.
    timeline->bpm.set(88.6);
    click("tempoValue");
    QApplication::processEvents();
    ASSERT_NE(control->textField(), nullptr);
    EXPECT_EQ(control->textField()->text(), "89");
    EXPECT_EQ(control->textField()->selectedText(), "89");
    EXPECT_TRUE(control->textField()->hasFocus());
}

TEST_F(BPMControlViewTest, EscapeAndInvalidTextLeaveTheTempo)
{
    FretTextField* field = typeInField("150");
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(timeline->bpm.get(), 120);
    EXPECT_EQ(control->textField(), nullptr);

    // tempoFromText rejects 12a, so Return closes the entry and the tempo stays 120.
    field = typeInField("12a");
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(timeline->bpm.get(), 120);
    EXPECT_FALSE(control->inputState().isEditing.get());
}

TEST_F(BPMControlViewTest, TypedTempoIsClamped)
{
    FretTextField* field = typeInField("1000");
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Return);
    // 1000 is clamped down to 260 and 20 up to 40, as in the parser cases.
    EXPECT_DOUBLE_EQ(timeline->bpm.get(), 260);
    field = typeInField("20");
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(timeline->bpm.get(), 40);
}

TEST_F(BPMControlViewTest, FocusElsewhereCommits)
{
    ASSERT_NE(typeInField("77"), nullptr);
    // Moving focus to the other line edit commits the typed 77 and closes the entry.
    other->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(timeline->bpm.get(), 77);
    EXPECT_EQ(control->textField(), nullptr);
}

TEST_F(BPMControlViewTest, ReturnCommitsTheFieldInsteadOfRewindingAndSpaceEndsTheEntry)
{
    // With TimelineKeyFilter installed, Return and Space are also transport keys. Return in the
    // field must commit 90 and leave the playhead at beat 4. Space must commit 95 and also start
    // playback.
    TimelineKeyFilter keys(*timeline);
    timeline->seek(4);
    FretTextField* field = typeInField("90");
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(timeline->bpm.get(), 90);
    EXPECT_DOUBLE_EQ(timeline->computeExactCurrentBeat(timeline->mediaTime()), 4);

    field = typeInField("95");
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Space); // the transport key: playback starts and the entry ends
    QApplication::processEvents();
    EXPECT_TRUE(timeline->isPlaying.get());
    EXPECT_DOUBLE_EQ(timeline->bpm.get(), 95);
    EXPECT_EQ(control->textField(), nullptr);
    // Stopping playback keeps it from running on into teardown.
    timeline->stop();
}

TEST_F(BPMControlViewTest, StepWhileTypingCommitsFirst)
{
    ASSERT_NE(typeInField("150"), nullptr);
    // Plus while typing first commits 150 and then steps it to 151.
    click("tempoPlus");
    EXPECT_DOUBLE_EQ(timeline->bpm.get(), 151);
    EXPECT_EQ(control->textField(), nullptr);
}

TEST_F(BPMControlViewTest, PresetMenuListsThirteenTempiWithTheShownOneChecked)
{
    // Thirteen presets run from 60 to 180 BPM. Only the one equal to the shown tempo (120) gets
    // the checkmark symbol, and at 125 no item is checked.
    MenuItems items = control->presetMenuItems();
    ASSERT_EQ(items.size(), 13u);
    EXPECT_EQ(items.front().title, "60 BPM");
    EXPECT_EQ(items.back().title, "180 BPM");
    for (const MenuItem& item : items)
        EXPECT_EQ(item.symbol == "checkmark", item.title == "120 BPM") << item.title.toStdString();

    timeline->bpm.set(125);
    for (const MenuItem& item : control->presetMenuItems())
        EXPECT_TRUE(item.symbol.empty()) << item.title.toStdString();

    // Items built earlier still act. Index 3 is 90 BPM.
    items[3].action(); // 90 BPM
    EXPECT_DOUBLE_EQ(timeline->bpm.get(), 90);
}

TEST_F(BPMControlViewTest, PresetWhileTypingReplacesTheTypedTempo)
{
    ASSERT_NE(typeInField("150"), nullptr);
    std::vector<double> seen;
    // The subscription records every bpm change. A preset chosen while typing first commits the
    // typed 150, then sets 60, so both values appear in that order.
    Subscription watch = timeline->bpm.subscribe([&](const double& bpm) { seen.push_back(bpm); });
    control->presetMenuItems()[0].action();
    EXPECT_EQ(seen, (std::vector<double>{150, 60}));
    EXPECT_EQ(control->textField(), nullptr);
}

} // namespace
} // namespace quillaro
