/*
 * Tests PatternSaveSheet, the modal naming sheet that appears over a TimelineView when one of the
 * model's showing flags turns true. The sheet writes each keystroke back into the matching name
 * property and, on save, stores the pattern and assigns it to the measure. The fixture installs
 * the key filter before making the model and a 1200-pixel-wide view, so typing in the sheet does
 * not reach the transport. openMelodySheet sets the measure, clears the name and then raises the
 * flag; the sheet appears once events run, and openSheet finds it as the one visible sheet child.
 * The last test installs a sheet on a plain widget, with its own Published values, to check the
 * blank-name rule of the configuration.
 */
#include "TimelineTestFixture.h"
#include "WidgetSnapshot.h"
#include "ui/PatternSaveSheet.h"
#include "ui/TimelineKeyFilter.h"
#include "ui/timeline/TimelineView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace quillaro {
namespace {

using test::TimelineFixture;

class PatternSaveSheetTest : public TimelineFixture {
protected:
    void SetUp() override
    {
        TimelineFixture::SetUp();
        // A model made now watches the keys as the window's does.
        TimelineKeyFilter::installForNewTimelines();
        model = std::make_unique<TimelineModel>();
        useSampleSong();
        view = std::make_unique<TimelineView>(*model, nullptr);
        view->resize(1200, view->sizeHint().height());
        view->show();
        // Runs pending events, so the view is laid out and shown before a test raises any flag.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The view was built from the model, so it is destroyed first. Then the key monitor
        // factory is cleared, so later tests make models without the filter.
        view.reset();
        TimelineModel::setKeyMonitorFactory({});
        TimelineFixture::TearDown();
    }

    void openMelodySheet(std::int64_t measure)
    {
        // The measure and the empty name are set before the flag. This way the sheet opens on the
        // right measure with an empty field.
        model->saveMelodyPatternMeasureIndex.set(measure);
        model->saveMelodyPatternName.set("");
        model->showingSaveMelodyPatternAlert.set(true);
        // The sheet only appears once queued events have run.
        QApplication::processEvents();
    }

    PatternSaveSheet* openSheet() const
    {
        // More than one PatternSaveSheet can be a child of the view, so visibility picks the one
        // that is open; the result is null when none is shown.
        for (auto* sheet : view->findChildren<PatternSaveSheet*>())
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    }

    // Counts stored melody patterns whose name matches exactly. A replaced name therefore still
    // counts 1, where a duplicate would count 2.
    std::size_t melodyPatternsNamed(const std::string& name) const
    {
        const auto& all = model->savedMelodyPatterns.get();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const auto& p) { return p.name == name; }));
    }

    std::unique_ptr<TimelineView> view;
};

TEST_F(PatternSaveSheetTest, ReturnInTheFieldSavesTheMeasuresMelodyAndCloses)
{
    openMelodySheet(1);
    PatternSaveSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // 350 is the width of the melody sheet; the rhythm sheet below is 340 wide.
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(sheet->nameField()->placeholderText(), "パターン名を入力");
    EXPECT_EQ(sheet->width(), 350);

    // A non-zero playhead beat lets the test see below that pressing Return does not reset it.
    PlayheadController::shared().beat.set(5);
    QTest::keyClicks(sheet->nameField(), "Riff A");
    EXPECT_EQ(model->saveMelodyPatternName.get(), "Riff A"); // every keystroke is written
    EXPECT_FALSE(model->isPlaying.get());                    // the space typed into the name
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    QApplication::processEvents();

    EXPECT_FALSE(model->showingSaveMelodyPatternAlert.get());
    EXPECT_EQ(openSheet(), nullptr);
    EXPECT_DOUBLE_EQ(PlayheadController::shared().beat.get(), 5); // Return did not rewind
    // Saving also assigns the pattern to the guitar2PatternName of measure index 1, the measure
    // passed to openMelodySheet.
    ASSERT_EQ(melodyPatternsNamed("Riff A"), 1u);
    EXPECT_EQ(model->blocks.get()[1].guitar2PatternName, "Riff A");
    EXPECT_EQ(model->statusMessage.get(), "主旋律/アドリブパターン「Riff A」を保存しました");

    // The same name again replaces the stored pattern.
    openMelodySheet(2);
    ASSERT_NE(openSheet(), nullptr);
    EXPECT_EQ(openSheet()->nameField()->text(), ""); // the opening cleared it
    QTest::keyClicks(openSheet()->nameField(), "Riff A");
    // The save button takes the same path as Return: it stores the pattern and closes the sheet.
    QTest::mouseClick(openSheet()->saveButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(melodyPatternsNamed("Riff A"), 1u);
    // The replaced pattern is assigned to the newly chosen measure, index 2.
    EXPECT_EQ(model->blocks.get()[2].guitar2PatternName, "Riff A");
}

TEST_F(PatternSaveSheetTest, EscapeCancelAndAnEmptyNameSaveNothing)
{
    // The count and the status text are recorded here. Each of the three closings below must leave
    // both unchanged, since any save would add a pattern and overwrite the message.
    const auto before = model->savedMelodyPatterns.get().size();
    model->statusMessage.set("前の表示");

    openMelodySheet(0);
    QTest::keyClicks(openSheet()->nameField(), "Kept");
    // Escape closes the sheet and clears the showing flag without saving.
    QTest::keyClick(openSheet()->nameField(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(model->showingSaveMelodyPatternAlert.get());
    EXPECT_EQ(openSheet(), nullptr);
    EXPECT_EQ(model->saveMelodyPatternName.get(), "Kept"); // stays until the next opening

    openMelodySheet(0);
    QTest::keyClicks(openSheet()->nameField(), "Other");
    // The cancel button behaves like Escape.
    QTest::mouseClick(openSheet()->cancelButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(openSheet(), nullptr);

    openMelodySheet(0);
    // With the field empty, Return still closes the sheet but stores nothing. Unlike the
    // configured sheet in the last test, this sheet is not held open.
    QTest::keyClick(openSheet()->nameField(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(model->showingSaveMelodyPatternAlert.get());
    EXPECT_EQ(openSheet(), nullptr);

    EXPECT_EQ(model->savedMelodyPatterns.get().size(), before);
    EXPECT_EQ(model->statusMessage.get(), "前の表示");
}

TEST_F(PatternSaveSheetTest, NameOfSpacesIsANameAndTheModelCanCloseTheSheet)
{
    openMelodySheet(0);
    // Only an empty name is refused: two spaces are stored as a name of their own, untrimmed.
    QTest::keyClicks(openSheet()->nameField(), "  ");
    QTest::mouseClick(openSheet()->saveButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(melodyPatternsNamed("  "), 1u);

    openMelodySheet(0);
    ASSERT_NE(openSheet(), nullptr);
    // Clearing the flag from the model side hides the sheet, just as a save or cancel does.
    model->showingSaveMelodyPatternAlert.set(false);
    QApplication::processEvents();
    EXPECT_EQ(openSheet(), nullptr);
}

TEST_F(PatternSaveSheetTest, DescriptionNamesTheMeasureOneBased)
{
    openMelodySheet(0);
    bool found = false;
    // Every label is checked, since any of them may carry the description. Measure index 0 must
    // read as measure 1.
    for (auto* label : openSheet()->findChildren<QLabel*>())
        found = found || label->text().startsWith("現在表示されている小節 1 の");
    EXPECT_TRUE(found);
    // Saves a snapshot image of the sheet; the test only requires a non-empty result path.
    EXPECT_FALSE(test::saveWidgetPng(*openSheet(), "pattern-save-sheet-melody").isEmpty());
}

TEST_F(PatternSaveSheetTest, RhythmSheetsStoreTheMeasuresRhythm)
{
    auto blocks = model->blocks.get();
    // Measure index 2 gets an 8-step rhythm with different bass and chord steps. This lets the
    // stored pattern be matched against the measure.
    blocks.edit(2).rhythmSubdivisions = 8;
    blocks.edit(2).rhythmBassSteps = {true, false, false, false, true, false, false, false};
    blocks.edit(2).rhythmChordSteps = {false, false, true, false, false, false, true, false};
    model->blocks.set(blocks);

    // The rhythm sheet has its own measure index, name and flag. Here the name is filled in
    // beforehand instead of cleared, and the field shows it.
    model->savePatternMeasureIndex.set(2);
    model->savePatternName.set("カスタムリズム 1");
    model->showingSavePatternAlert.set(true);
    QApplication::processEvents();
    ASSERT_NE(openSheet(), nullptr);
    EXPECT_EQ(openSheet()->nameField()->text(), "カスタムリズム 1");
    // The rhythm sheet is 340 wide, narrower than the 350 of the melody sheet.
    EXPECT_EQ(openSheet()->width(), 340);
    QTest::keyClick(openSheet()->nameField(), Qt::Key_Return);
    QApplication::processEvents();
    // The test expects no custom rhythm patterns before this save, so the single entry must be the
    // saved one.
    ASSERT_EQ(model->customRhythmPatterns.get().size(), 1u);
    const RhythmPattern& rhythm = model->customRhythmPatterns.get()[0];
    EXPECT_EQ(rhythm.name, "カスタムリズム 1");
    EXPECT_EQ(rhythm.bassSteps, blocks[2].rhythmBassSteps);
    EXPECT_EQ(rhythm.chordSteps, blocks[2].rhythmChordSteps);
    EXPECT_EQ(model->statusMessage.get(), "リズムパターン「カスタムリズム 1」を保存しました");

    // The rhythm guitar sheet is raised with no measure index set; the test checks only that one
    // pattern is added and that the status reports it.
    const auto before = model->savedRhythmGuitarPatterns.get().size();
    model->saveRhythmGuitarPatternName.set("");
    model->showingSaveRhythmGuitarPatternAlert.set(true);
    QApplication::processEvents();
    ASSERT_NE(openSheet(), nullptr);
    QTest::keyClicks(openSheet()->nameField(), "Strum");
    QTest::keyClick(openSheet()->nameField(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(model->savedRhythmGuitarPatterns.get().size(), before + 1);
    EXPECT_EQ(model->statusMessage.get(), "リズム和音パターン「Strum」を保存しました");
}

TEST_F(PatternSaveSheetTest, BlankNameDisablesSaveWhereTheConfigurationAsks)
{
    Published<bool> showing{false};
    Published<std::string> name;
    std::vector<std::string> saved;
    PatternSaveSheetConfiguration configuration;
    configuration.title = "主旋律/アドリブパターンを保存";
    configuration.saveNeedsNonBlankName = true;
    configuration.save = [&](const std::string& n) { saved.push_back(n); };
    QWidget host;
    host.show();
    // The sheet sits on a bare widget with its own showing flag and name, with no TimelineModel
    // involved. The lambda supplies the configuration, and the returned subscription is held until
    // the test ends.
    Subscription installed = PatternSaveSheet::install(&host, showing, name, [&] { return configuration; });

    showing.set(true);
    QApplication::processEvents();
    auto* sheet = host.findChild<PatternSaveSheet*>();
    ASSERT_NE(sheet, nullptr);
    // Disabled at once, because the name starts empty.
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->nameField(), " ");
    // A lone space counts as blank here too, so the button stays off.
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(showing.get()); // Return does nothing while saving is disabled
    // Typing x makes the text " x", which is not blank. The save callback then receives the text
    // as typed, leading space included.
    QTest::keyClicks(sheet->nameField(), "x");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_FALSE(showing.get());
    EXPECT_EQ(saved, std::vector<std::string>{" x"});
}

} // namespace
} // namespace quillaro
