// The percussion pattern editor as a user meets it: hits placed, selected and
// cleared on its grid, the role labels sounding, the loop preview heard with
// its metronome and the sounding step lit, the pattern saved to a file,
// opened, loaded, applied and made the default through its menus, and the
// kit summary, popover and preview level.

#include "PreviewEngineFixture.h"
#include "core/MeasureBlock.h"
#include "WidgetSnapshot.h"
#include "model/FretboardModel.h"
#include "model/TimelineModel.h"
#include "support/RunMainQueue.h"
#include "ui/ChipButton.h"
#include "ui/ChipLabel.h"
#include "ui/LayoutTestSupport.h"
#include "ui/MenuTestSupport.h"
#include "ui/PatternFilePanels.h"
#include "ui/Popover.h"
#include "ui/cells/NoteSelectionState.h"
#include "ui/editors/AssignmentSummaryButton.h"
#include "ui/editors/EditorStepGrid.h"
#include "ui/editors/PercussionPatternEditorView.h"
#include "ui/editors/PreviewLevelControl.h"

#include <QApplication>
#include <QLayout>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace quillaro {
namespace {

using namespace std::chrono_literals;
using test::chooseMenuEntry;
using test::menuTitles;
namespace fs = std::filesystem;

// Builds a percussion editor over a fresh TimelineModel on top of PreviewEngineFixture, which
// supplies the clock, the MIDI recorder and the preview output that the tests read. The preview
// player and the stored library and default are shared across the whole test program, so SetUp
// puts them back to known values before each test.
class PercussionEditorWidgetTest : public test::PreviewEngineFixture {
protected:
    void SetUp() override
    {
        PreviewEngineFixture::SetUp();
        // If the base setup failed fatally there is no engine to build on, so the rest of the
        // setup is skipped.
        if (HasFatalFailure())
            return;
        // The shared preview player keeps its level, metronome and popover flag between tests, so
        // all three are set here.
        preview().previewVolume.set(0.85f);
        preview().isMetronomeEnabled.set(true);
        preview().showSummaryPopover.set(false);
        installPatternFilePanels();

        timeline = std::make_unique<TimelineModel>();
        // The library and the default are stored for the whole test program: start from the built-in ones.
        timeline->savedPercussionPatterns.set(TimelineModel::builtInPercussionPatterns());
        timeline->setDefaultPercussionPattern(TimelineModel::builtInPercussionPatterns().front());
        // The editor starts with no hits, 8 steps and the pandeiro kit. The step, summary and
        // preview tests all rely on this starting state.
        timeline->editorPercussionNotes.set({});
        timeline->editorPercussionSubdivisions.set(8);
        timeline->editorPercussionInstrument.set(InternalInstrument::pandeiro);
        editor = std::make_unique<PercussionPatternEditorView>(*timeline);
        editor->resize(320, 230);
        editor->show();
        // Settling lets the editor finish showing. Clearing deliveries afterwards makes each test
        // count only the MIDI it caused.
        settle();
        recorder->clearDeliveries();
    }

    void TearDown() override
    {
        // Stops any loop preview before the wait below, so only note-offs are still pending.
        engine->stopAll();
        // The auditions' note-offs (0.14 s) end here, not in the next test.
        QTest::qWait(300);
        editor.reset();
        timeline.reset();
        TimelineModel::setFilePanelPresenter({});
        TimelineModel::setFolderRevealer({});
        TimelineModel::setFileRevealer({});
        PreviewEngineFixture::TearDown();
        preview().showSummaryPopover.set(false);
        std::error_code ignored;
        // The saved pattern lands in the real percussion patterns directory, so it is deleted even
        // if the test stopped early. The error_code overload does not throw when the file is
        // absent.
        fs::remove(TimelineModel::percussionPatternsDirectoryURL() / "EditorGroove.qlrperc", ignored);
    }

    static PercussionPatternPreviewPlayer& preview() { return PercussionPatternPreviewPlayer::shared(); }

    // The grid inside the editor's grid row; every click and drag in these tests goes to it.
    StepGridView& grid() const { return editor->gridRow().grid(); }
    // Centre of a cell in grid coordinates. For example, a step width of 40 and a row height of 35
    // put row 1, step 2 at (100, 52.5).
    QPointF cellCentre(int row, int step) const
    {
        const StepGridLayout& l = grid().gridLayout();
        return {l.stepWidth() * (step + 0.5), l.rowHeight() * (row + 0.5)};
    }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = {})
    {
        // toPoint rounds the centre to whole pixels before the click.
        QTest::mouseClick(&grid(), Qt::LeftButton, modifiers, at.toPoint());
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {}, bool release = true)
    {
        // Passing release as false leaves the button held, so a test can change the model in the
        // middle of a drag.
        PreviewEngineFixture::drag(grid(), from, to, modifiers, release);
    }


    // (role row, step) of every hit, in pattern order.
    std::vector<std::pair<int, std::int64_t>> hits() const
    {
        std::vector<std::pair<int, std::int64_t>> out;
        for (const PercussionNote& n : timeline->editorPercussionNotes.get())
            out.emplace_back(int(n.role), n.stepIndex);
        return out;
    }

    // Percussion note-ons (note, velocity) sent to the percussion track's source.
    std::vector<std::pair<int, int>> percussionNoteOns()
    {
        // An empty task synced through the send queue means the sends queued before it have
        // reached the recorder.
        midi->midiSendQueue().sync([] {});
        std::vector<std::pair<int, int>> out;
        for (const auto& d : recorder->deliveries())
            if (d.target == "QuillaroOut3" && d.bytes.size() == 3 && d.bytes[0] == 0x99 && d.bytes[2] > 0)
                out.emplace_back(d.bytes[1], d.bytes[2]);
        return out;
    }
    // Earlier tests' auditions may still end their notes; each test counts its own note.
    int percussionNoteOffs(int note)
    {
        midi->midiSendQueue().sync([] {});
        int count = 0;
        for (const auto& d : recorder->deliveries())
            if (d.target == "QuillaroOut3" && d.bytes.size() == 3 && d.bytes[0] == 0x89 && d.bytes[1] == note)
                ++count;
        return count;
    }

    // Searches every top-level widget, because the panel may be a window of its own or a child of
    // one. Only a visible dialog counts, so a closed dialog still waiting for deletion is skipped.
    static QFileDialog* openPanel()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible())
                return dialog;
            if (auto* dialog = top->findChild<QFileDialog*>(); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    std::unique_ptr<TimelineModel> timeline;
    std::unique_ptr<PercussionPatternEditorView> editor;
};

TEST_F(PercussionEditorWidgetTest, ClicksPlaceHitsAndTheMarqueeSelectsThem)
{
    // One hit in each role row, at steps 0, 2 and 4.
    click(cellCentre(0, 0));
    click(cellCentre(1, 2));
    click(cellCentre(2, 4));
    EXPECT_EQ(hits(), (std::vector<std::pair<int, std::int64_t>>{{0, 0}, {1, 2}, {2, 4}}));
    EXPECT_FALSE(editor->selectionChip()->isVisible());

    // A marquee over the first two hits selects them; the chip counts them.
    drag(cellCentre(1, 3), QPointF(2, 2)); // from an empty cell
    EXPECT_EQ(editor->liveSelection().size(), 2u);
    ASSERT_TRUE(editor->selectionChip()->isVisible());
    EXPECT_EQ(editor->selectionChip()->chip().label.parts[0].text, "2選択✕");
    EXPECT_FALSE(editor->localSelection().marqueeRect.get()) << "the marquee ends with the drag";

    // With Shift a second marquee adds to the selection.
    drag(cellCentre(2, 5), cellCentre(2, 3), Qt::ShiftModifier);
    EXPECT_EQ(editor->liveSelection().size(), 3u);
    EXPECT_FALSE(test::saveWidgetPng(*editor, QStringLiteral("PercussionPatternEditorView")).isEmpty());

    // A click with hits selected only clears the selection; the next one toggles.
    click(cellCentre(0, 6));
    EXPECT_TRUE(editor->liveSelection().empty());
    EXPECT_EQ(hits().size(), 3u);
    // The same cell again, now with nothing selected, places a hit there.
    click(cellCentre(0, 6));
    EXPECT_EQ(hits().size(), 4u);

    // Selected ids whose hits are gone count for nothing: no chip, and a click toggles at once.
    // (the hit goes as by an undo, which leaves the selection alone)
    std::vector<PercussionNote> remaining = timeline->editorPercussionNotes.get();
    timeline->editorPercussionSelectedIds.set({remaining.front().id});
    remaining.erase(remaining.begin());
    timeline->editorPercussionNotes.set(remaining);
    EXPECT_FALSE(timeline->editorPercussionSelectedIds.get().empty());
    EXPECT_FALSE(editor->selectionChip()->isVisible());
    click(cellCentre(1, 7));
    EXPECT_EQ(hits().back(), (std::pair<int, std::int64_t>{1, 7}));
    // That click also drops the stale id from the stored selection.
    EXPECT_TRUE(timeline->editorPercussionSelectedIds.get().empty());

    // The chip's click clears the selection.
    drag(cellCentre(2, 7), QPointF(2, 2));
    ASSERT_TRUE(editor->selectionChip()->isVisible());
    editor->selectionChip()->click();
    EXPECT_TRUE(timeline->editorPercussionSelectedIds.get().empty());
    EXPECT_FALSE(editor->selectionChip()->isVisible());
}

TEST_F(PercussionEditorWidgetTest, ADragWhoseHitGoesAwayIsCancelled)
{
    click(cellCentre(1, 1));
    const Uuid id = timeline->editorPercussionNotes.get()[0].id;
    // The pointer stays down at step 5, so the drag is still live when its hit is removed.
    drag(cellCentre(1, 1), cellCentre(1, 5), {}, false);
    EXPECT_GT(grid().shownBar(id).left(), cellCentre(1, 3).x()) << "the hit follows the pointer";
    // The hit is removed while the drag is held, as another edit could do.
    timeline->removeEditorPercussionNote(id);
    click(cellCentre(0, 0)); // press and release of a new gesture
    EXPECT_EQ(hits(), (std::vector<std::pair<int, std::int64_t>>{{0, 0}})) << "nothing of the old drag is moved";
}

TEST_F(PercussionEditorWidgetTest, StepCountSetsColumnsAndBeatGroups)
{
    struct Case {
        std::int64_t steps;
        int columns, group;
    };
    // Each case gives the steps set, the columns expected and the beat group. 12 and 6 steps group
    // by three and the rest by four; 40 steps show only 32 columns, and 1 step shows 2.
    for (const Case& c : {Case{12, 12, 3}, Case{6, 6, 3}, Case{8, 8, 4}, Case{16, 16, 4}, Case{5, 5, 4},
                          Case{40, 32, 4}, Case{1, 2, 4}}) {
        timeline->editorPercussionSubdivisions.set(c.steps);
        EXPECT_EQ(grid().gridLayout().steps, c.columns) << c.steps;
        EXPECT_EQ(grid().gridLayout().beatGroup, c.group) << c.steps;
        // The subdivision chip names the shown column count, so 40 steps read as 32.
        EXPECT_EQ(editor->subdivisionMenuButton()->chip().label.parts[0].text, QString::number(c.columns) + "等分");
    }
    // The grid gets the row's width minus the fixed label column.
    EXPECT_EQ(grid().gridLayout().width, editor->gridRow().width() - PercussionPatternEditorView::labelWidth);
    EXPECT_EQ(grid().gridLayout().height, 105);
}

TEST_F(PercussionEditorWidgetTest, RoleLabelsSoundTheKitAtThePreviewLevel)
{
    const auto& labels = editor->gridRow().labels();
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[1]->toolTip(), "中音を試聴");
    // The kit is changed before the click, so the low label sounds the cajon kit's low note, 35.
    timeline->editorPercussionInstrument.set(InternalInstrument::cajonKit);
    preview().previewVolume.set(0.5f);
    static_cast<QAbstractButton*>(labels[2])->click();
    // Sends travel through other queues, so the main queue is pumped until the note-on has been
    // recorded.
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return percussionNoteOns().size() == 1; }));
    EXPECT_EQ(percussionNoteOns()[0], (std::pair<int, int>{35, 54})) << "kick at round(0.5 × 108)";
    // Waiting for the note-off as well keeps it out of the counts in the next part.
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return percussionNoteOffs(35) == 1; }));

    // Silent at level 0, but the note-off still goes out.
    recorder->clearDeliveries();
    preview().previewVolume.set(0.0f);
    // labels[0] is the high row; for the cajon kit that is note 42. Even at level 0 its note-off
    // is sent.
    static_cast<QAbstractButton*>(labels[0])->click();
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return percussionNoteOffs(42) == 1; }));
    EXPECT_TRUE(percussionNoteOns().empty());
}

TEST_F(PercussionEditorWidgetTest, PreviewPlaysHitsAndClicksWithTheStepLit)
{
    timeline->bpm.set(120);
    // One hit on the high row at step 0 and one on the low row at step 4. With the pandeiro kit
    // these are notes 54 and 64, as the summary test shows.
    timeline->editorPercussionNotes.set({PercussionNote(Uuid::random(), PercussionRole::high, 0, 1),
                                         PercussionNote(Uuid::random(), PercussionRole::low, 4, 1)});
    ChipButton& audition = *editor->auditionButton();
    EXPECT_EQ(audition.chip().label.parts.back().text, "試聴");
    EXPECT_EQ(audition.toolTip(), "選択中の内蔵音源（パンデイロ）でこのパーカッションパターンをループ試聴");
    EXPECT_EQ(editor->metronomeButton()->chip().label.parts.size(), 2u) << "no dot while stopped";

    audition.click();
    // Advancing the fixture clock lets the preview start. The main queue is then pumped until the
    // shared player reports that it is playing.
    clock.advance(20ms);
    ASSERT_TRUE(testing::runMainQueueUntil([] { return preview().isPlaying.get(); }));
    EXPECT_EQ(audition.chip().label.parts.back().text, "停止");

    // Eight steps over four beats at 120 bpm: a step every 0.25 s.
    std::vector<int> lit;
    // Each pass advances one step and waits for the lit step to change, so four passes should
    // light steps 1 to 4.
    for (int i = 0; i < 4; ++i) {
        clock.advance(250ms);
        ASSERT_TRUE(testing::runMainQueueUntil([&] {
            const auto& a = grid().activeStep();
            // The wait requires a change from the last recorded step, not just any lit step, so
            // the same step is never recorded twice.
            return a && (lit.empty() || a->step != lit.back());
        }));
        lit.push_back(grid().activeStep()->step);
    }
    EXPECT_EQ(lit, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(editor->metronomeButton()->chip().label.parts.size(), 3u) << "the dot blinks while playing";

    // Eight steps of 0.25 s make a 2 s loop. 0.02 s plus four steps reaches 1.02 s, and 1.1 s more
    // reaches 2.12 s, just past the loop's end.
    clock.advance(1100ms); // into the second loop
    settle();
    const std::vector<std::pair<int, int>> heard = percussionNoteOns();
    ASSERT_GE(heard.size(), 3u);
    // The first two note-ons come in time order: the high hit at step 0, then the low hit at step
    // 4.
    EXPECT_EQ(heard[0].first, 54);
    EXPECT_EQ(heard[1].first, 64);
    EXPECT_GE(previewOut->clickCount(true), 2) << "the first beat of each loop";
    // At least three other clicks are expected, one each for beats 2 to 4 of the first loop.
    EXPECT_GE(previewOut->clickCount(false), 3);

    // Leaving the screen stops the editor's own preview; nothing stays lit.
    editor->hide();
    clock.advance(20ms);
    ASSERT_TRUE(testing::runMainQueueUntil([] { return !preview().isPlaying.get(); }));
    editor->show();
    settle();
    // Once the preview has stopped, no step is lit and the button reads 試聴 again.
    EXPECT_FALSE(grid().activeStep());
    EXPECT_EQ(audition.chip().label.parts.back().text, "試聴");
}

TEST_F(PercussionEditorWidgetTest, SaveOpenLoadApplyAndSetDefaultThroughTheMenus)
{
    // Two hits, then the conga/shaker kit. The kit's name appears in the proposed file name and in
    // the saved pattern's label.
    click(cellCentre(0, 0));
    click(cellCentre(2, 3));
    timeline->editorPercussionInstrument.set(InternalInstrument::congaShaker);

    // Save as a file through the panel.
    chooseMenuEntry(editor->libraryMenuItems(), "💾 名前をつけて保存...");
    QFileDialog* save = openPanel();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->windowTitle(), "パーカッションパターンをファイルに保存");
    auto* nameField = save->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(nameField, nullptr);
    EXPECT_EQ(nameField->text(), "コンガ_シェイカー_8等分");
    nameField->setText("EditorGroove");
    // Accepting finishes the save; .qlrperc is added to the typed name, as the path check below
    // shows.
    static_cast<QDialog*>(save)->accept();
    settle();
    EXPECT_EQ(timeline->statusMessage.get(), "パーカッションパターン「EditorGroove（コンガ/シェイカー）」を保存しました");
    const fs::path saved = TimelineModel::percussionPatternsDirectoryURL() / "EditorGroove.qlrperc";
    ASSERT_TRUE(fs::is_regular_file(saved));
    // The library chip's second part now names the saved pattern.
    EXPECT_EQ(editor->libraryMenuButton()->chip().label.parts[1].text, "EditorGroove");

    // The library lists it checked; clearing and loading it back restores the hits.
    MenuItems menu = editor->libraryMenuItems();
    const auto row = std::find_if(menu.begin(), menu.end(),
                                  [](const MenuItem& i) { return i.title == "EditorGroove [コンガ/シェイカー]"; });
    ASSERT_NE(row, menu.end());
    // The row of the pattern just saved carries the checkmark symbol.
    EXPECT_EQ(row->symbol, "checkmark");
    // Clearing empties the editor but leaves the pattern in the library, so it can be loaded back.
    chooseMenuEntry(menu, "🧹 エディターをクリア（無音）");
    EXPECT_TRUE(hits().empty());
    chooseMenuEntry(editor->libraryMenuItems(), "EditorGroove [コンガ/シェイカー]");
    EXPECT_EQ(hits(), (std::vector<std::pair<int, std::int64_t>>{{0, 0}, {2, 3}}));
    EXPECT_EQ(timeline->statusMessage.get(), "パーカッション「EditorGroove」を試聴エディターに読み込みました（タイムライン未反映）");

    // Applied to one measure, then to all.
    ASSERT_GE(timeline->blocks.get().size(), 2u);
    menu = editor->libraryMenuItems();
    const auto apply = std::find_if(menu.begin(), menu.end(),
                                    [](const MenuItem& i) { return i.title == "📍 指定した小節に適用..."; });
    ASSERT_NE(apply, menu.end());
    // The submenu has one entry per block, so children[1] applies to block index 1.
    ASSERT_EQ(apply->children.size(), timeline->blocks.get().size());
    apply->children[1].action();
    EXPECT_EQ(timeline->blocks.get()[1].percussionNotes.size(), 2u);
    EXPECT_EQ(timeline->blocks.get()[1].percussionInstrument, InternalInstrument::congaShaker);
    chooseMenuEntry(editor->libraryMenuItems(), "⚡ 全小節に一括適用");
    // Every block now holds the two hits, not only the block applied to singly.
    for (const MeasureBlock& block : timeline->blocks.get())
        EXPECT_EQ(block.percussionNotes.size(), 2u);

    // Made the default: the chip shows the yellow star, the row the check and " (既定)".
    chooseMenuEntry(editor->libraryMenuItems(), "⭐ このパターンを既定（デフォルト）に設定");
    EXPECT_EQ(timeline->defaultPercussionPatternName.get(), "EditorGroove");
    EXPECT_EQ(editor->libraryMenuButton()->chip().label.parts[0].symbol, "star.fill");
    EXPECT_EQ(editor->libraryMenuButton()->chip().label.parts[0].color, colors::yellow());
    menu = editor->libraryMenuItems();
    EXPECT_TRUE(menuTitles(menu).contains("EditorGroove [コンガ/シェイカー] (既定)"));
    EXPECT_TRUE(menuTitles(menu).contains("既定設定・編集（現在: EditorGroove）"));

    // A pattern file from elsewhere opens into the library and the editor.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // A copy of the saved file in a temporary folder, outside the patterns directory.
    const fs::path other = fs::path(elsewhere.path().toStdString()) / "Offbeat.qlrperc";
    {
        std::ifstream in(saved);
        std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string from = "\"EditorGroove\"";
        // Only the first quoted EditorGroove is replaced, so the copy loads under the name
        // Offbeat.
        json.replace(json.find(from), from.size(), "\"Offbeat\"");
        std::ofstream(other) << json;
    }
    chooseMenuEntry(editor->libraryMenuItems(), "📂 ファイルを開く...");
    QFileDialog* open = openPanel();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->windowTitle(), "パーカッションパターン ファイルを開く");
    open->selectFile(QString::fromStdString(other.string()));
    static_cast<QDialog*>(open)->accept();
    settle();
    EXPECT_EQ(timeline->statusMessage.get(), "パーカッション「Offbeat」を試聴エディターに読み込みました（タイムライン未反映）");
    // Opening also adds the file's pattern to the library listing, together with the kit it was
    // saved with.
    EXPECT_TRUE(menuTitles(editor->libraryMenuItems()).contains("Offbeat [コンガ/シェイカー]"));
}

TEST_F(PercussionEditorWidgetTest, KitWidthAndStepMenusWriteTheEditorState)
{
    // The first title is not a kit; the four kits follow it.
    EXPECT_EQ(menuTitles(editor->kitMenuItems()),
              (QStringList{"試聴エディターの音源（タイムライン未変更）", "パンデイロ", "コンガ/シェイカー", "カホン/ドラム",
                           "ボンゴ/タンバリン"}));
    chooseMenuEntry(editor->kitMenuItems(), "カホン/ドラム");
    EXPECT_EQ(timeline->editorPercussionInstrument.get(), InternalInstrument::cajonKit);
    EXPECT_EQ(timeline->statusMessage.get(), "パーカッション試聴エディターの音源を「カホン/ドラム」に変更しました（タイムライン未変更）");
    // Index 3 is the cajon entry, counting the leading title as index 0.
    EXPECT_EQ(editor->kitMenuItems()[3].symbol, "checkmark");

    // A quarter width shades all of the grid except its first quarter.
    chooseMenuEntry(editor->widthMenuItems(), "1/4小節 (前半1/4のみ有効)");
    EXPECT_EQ(timeline->editorMeasureLengthDivisor.get(), 4);
    EXPECT_EQ(editor->widthMenuButton()->chip().label.parts[0].text, "幅:1/4");
    EXPECT_EQ(editor->widthMenuButton()->chip().label.color, colors::black());
    // shortenedShadeStart gives the x where the shade begins; a 400-pixel grid at divisor 4 would
    // start it at 100.
    EXPECT_EQ(*shortenedShadeStart(grid().gridLayout().width, 4), grid().gridLayout().width / 4);

    click(cellCentre(0, 7)); // the shade takes no clicks
    EXPECT_EQ(hits(), (std::vector<std::pair<int, std::int64_t>>{{0, 7}}));
    // With six steps the last index is 5, so the hit at step 7 now lies beyond the end.
    chooseMenuEntry(editor->subdivisionMenuItems(), "6等分");
    EXPECT_EQ(timeline->editorPercussionSubdivisions.get(), 6);
    EXPECT_TRUE(hits().empty()) << "a hit past the new end goes";
}

TEST_F(PercussionEditorWidgetTest, KitSummaryPopoverAndPreviewLevel)
{
    AssignmentSummaryButton& summary = *editor->summaryButton();
    EXPECT_EQ(summary.line().parts[1].text, "パンデイロ — 高音: ジングル(54) / 中音: スラップ(62) / 低音: オープン(64)");
    summary.click();
    // The click sets the shared flag at once; the popover itself appears later, on the main queue.
    EXPECT_TRUE(preview().showSummaryPopover.get());
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return summary.popover() != nullptr; }));
    EXPECT_EQ(summary.sheet().title, "パンデイロ の音色割り当て");

    // Another kit while the popover is open changes everything at once.
    timeline->setEditorPercussionInstrument(InternalInstrument::cajonKit);
    EXPECT_EQ(summary.line().parts[1].text, "カホン/ドラム — 高音: ハイハット(42) / 中音: リム(37) / 低音: キック(35)");
    EXPECT_EQ(summary.toolTip(),
              "カホン/ドラム\n高音: ハイハット(42) / 中音: リム(37) / 低音: キック(35)\n（クリックで一覧ポップアップ表示）");
    EXPECT_EQ(summary.sheet().title, "カホン/ドラム の音色割り当て");
    ASSERT_EQ(summary.sheet().rows.size(), 3u);
    EXPECT_EQ(summary.sheet().rows[2].name, "低音");
    EXPECT_TRUE(summary.sheet().rows[2].value.contains("35"));
    // The popover is still open after the kit change, and its content has followed.
    ASSERT_NE(summary.popover(), nullptr);

    // Closed from outside, the shared flag follows.
    summary.popover()->close();
    EXPECT_FALSE(preview().showSummaryPopover.get());

    PreviewLevelControl& level = *editor->levelControl();
    // The slider counts in thousandths: 500 gives a level of 0.5.
    level.slider()->setValue(500);
    EXPECT_FLOAT_EQ(preview().previewVolume.get(), 0.5f);
    // A level of 0.005 already reads as 1% but still shows the muted icon; 0.006 is enough for the
    // sound icon.
    preview().previewVolume.set(0.005f);
    EXPECT_EQ(level.iconSymbol(), "speaker.slash.fill");
    EXPECT_EQ(level.percentText(), "1%");
    EXPECT_EQ(level.toolTip(), "パーカッションパターン試聴の音量 (1%)");
    preview().previewVolume.set(0.006f);
    EXPECT_EQ(level.iconSymbol(), "speaker.wave.2.fill");
}

TEST_F(PercussionEditorWidgetTest, AClosedSoundPopoverStaysClosedThroughKitPatternAndMeasureChanges)
{
    AssignmentSummaryButton& summary = *editor->summaryButton();
    summary.click();
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return summary.popover() != nullptr; }));
    summary.popover()->close();
    ASSERT_FALSE(preview().showSummaryPopover.get());

    // Each change gives the popover other sounds; none opens it again.
    timeline->setEditorPercussionInstrument(InternalInstrument::cajonKit);
    timeline->loadPercussionPatternIntoEditor(
        SavedPercussionPattern(Uuid::random(), "Conga", 8, {}, InternalInstrument::congaShaker));
    // Block 0 gets the bongo kit. Loading that measure brings the kit into the editor, as the
    // sheet title below shows.
    timeline->blocks.mutate([](MeasureList& list) { list.edit(0).percussionInstrument = InternalInstrument::bongoTambourine; });
    FretboardModel fretboard;
    timeline->loadMeasureIntoUpperStudio(0, fretboard);
    settle();
    EXPECT_EQ(summary.sheet().title, QStringLiteral("ボンゴ/タンバリン の音色割り当て"));
    EXPECT_EQ(summary.popover(), nullptr);
    // No popup widget is left grabbing input either.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(preview().showSummaryPopover.get());

    // So the next click reaches the grid.
    const std::size_t before = hits().size();
    click(cellCentre(1, 1));
    EXPECT_EQ(hits().size(), before + 1);

    // Opened again, it follows the kit in place and stays open.
    summary.click();
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return summary.popover() != nullptr; }));
    // A kit change while the popover is open updates it in place without closing it.
    timeline->setEditorPercussionInstrument(InternalInstrument::pandeiro);
    ASSERT_NE(summary.popover(), nullptr);
    EXPECT_EQ(summary.sheet().title, QStringLiteral("パンデイロ の音色割り当て"));
    summary.popover()->close();
}

// Hits past the end of the grid (from a measure whose grid shrank) keep
// their place and length; a stored selection that names them counts only the
// shown hit, which a drag then moves alone.
TEST_F(PercussionEditorWidgetTest, HitsPastTheGridStayOutOfTheSelectionAndItsMoves)
{
    // Measure 0 has 4 steps, so its last index is 3, but it holds hits at steps 1, 5 and 6. The
    // last two lie past the end of the grid.
    timeline->blocks.mutate([](MeasureList& list) {
        MeasureBlock& b = list.edit(0);
        b.percussionSubdivisions = 4;
        b.percussionNotes = {PercussionNote(Uuid::random(), PercussionRole::high, 1, 1),
                             PercussionNote(Uuid::random(), PercussionRole::mid, 5, 2),
                             PercussionNote(Uuid::random(), PercussionRole::low, 6, 2)};
    });
    FretboardModel fretboard;
    // Loading the measure brings its 4 steps and its three hits into the editor.
    timeline->loadMeasureIntoUpperStudio(0, fretboard);
    std::set<Uuid> all;
    for (const PercussionNote& n : timeline->editorPercussionNotes.get())
        all.insert(n.id);
    // Every id is selected, but only the hit at step 1 lies on the grid.
    timeline->editorPercussionSelectedIds.set(all);
    settle();
    EXPECT_EQ(editor->liveSelection().size(), 1u);
    ASSERT_TRUE(editor->selectionChip()->isVisible());
    EXPECT_EQ(editor->selectionChip()->chip().label.parts[0].text, "1選択✕");

    // Dragging the shown hit one step right moves it from step 1 to step 2. Its length is
    // unchanged, and the hits at steps 5 and 6 stay where they are.
    drag(cellCentre(0, 1), cellCentre(0, 2));
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const PercussionNote& n : timeline->editorPercussionNotes.get())
        spans.emplace_back(n.stepIndex, n.durationSteps);
    EXPECT_EQ(spans, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 1}, {5, 2}, {6, 2}}));
}

TEST_F(PercussionEditorWidgetTest, OutlineAndAuditionFollowTheUpperStudioSync)
{
    // With realtime sync on, the audition button toggles the sync audition flag instead of
    // starting a preview.
    timeline->isRealtimeMeasureSyncEnabled.set(true);
    timeline->syncPercussionAuditionEnabled.set(true);
    EXPECT_EQ(editor->auditionButton()->chip().label.parts.back().text, "試聴ON");
    editor->auditionButton()->click(); // no preview runs: the click flips the flag
    EXPECT_FALSE(timeline->syncPercussionAuditionEnabled.get());
    EXPECT_EQ(editor->auditionButton()->chip().label.parts.back().text, "ミュート");
    EXPECT_EQ(editor->auditionButton()->toolTip(),
              "同期中 OFF：試聴未押下のためタイムライン側はミュート扱いです（クリックでON）");
    // With sync off again, the tooltip names the instrument as stored, whatever kind it is.
    timeline->isRealtimeMeasureSyncEnabled.set(false);
    timeline->editorPercussionInstrument.set(InternalInstrument::gutGuitar);
    EXPECT_EQ(editor->auditionButton()->toolTip(), "選択中の内蔵音源（ガットギター）でこのパーカッションパターンをループ試聴")
        << "the kit as stored, also a melodic sound";
}

TEST_F(PercussionEditorWidgetTest, GridMenuPastesAndPlacesAndReportsCellEdits)
{
    std::vector<int> edited; // the hook a rhythm-guitar editor sounds its role from
    editor->gridRow().setCellEditedHook([&](int row) { edited.push_back(row); });
    // With nothing copied, the menu for row 1, step 2 offers only placing a note.
    EXPECT_EQ(menuTitles(editor->gridRow().gridMenu({1, 2})), QStringList{"🎵 ここにノートを配置 (中音)"});

    click(cellCentre(0, 0));
    EXPECT_EQ(edited, std::vector<int>{0});
    // Copying one hit adds paste entries to the menu; mid(1) drops the first title, which the test
    // does not check.
    timeline->copyEditorPercussionNotes({timeline->editorPercussionNotes.get()[0].id});
    const MenuItems one = editor->gridRow().gridMenu({1, 2});
    // Position 3 is step index 2, counted from one.
    EXPECT_EQ(menuTitles(one).mid(1), (QStringList{"📥 ここにペースト（中音・位置3）", "📥 元のロール・拍位置のままここへペースト",
                                                   "---", "🎵 ここにノートを配置 (中音)"}));
    chooseMenuEntry(one, "📥 ここにペースト（中音・位置3）");
    EXPECT_EQ(hits().back(), (std::pair<int, std::int64_t>{1, 2}));
    EXPECT_EQ(edited, (std::vector<int>{0, 1}));

    const std::vector<PercussionNote>& notes = timeline->editorPercussionNotes.get();
    // With two hits copied, an entry appears that keeps their roles and pastes at step index 5,
    // named position 6.
    timeline->copyEditorPercussionNotes({notes[0].id, notes[1].id});
    const MenuItems two = editor->gridRow().gridMenu({2, 5});
    EXPECT_TRUE(menuTitles(two).contains("📥 元のロールのままこの拍位置（位置6）へペースト"));
    chooseMenuEntry(two, "📥 元のロールのままこの拍位置（位置6）へペースト");
    EXPECT_EQ(edited.size(), 2u) << "only the first paste entry and the place entry report";
    chooseMenuEntry(editor->gridRow().gridMenu({2, 7}), "🎵 ここにノートを配置 (低音)");
    EXPECT_EQ(hits().back(), (std::pair<int, std::int64_t>{2, 7}));
    EXPECT_EQ(edited.back(), 2);
}

// At the editor's minimum width the header and the settings row keep every
// button and chip whole and apart, whatever the audition button reads: the
// title is cut first, then the pattern name (its edited mark kept).
TEST_F(PercussionEditorWidgetTest, MinimumWidthKeepsTheHeaderAndChipsWhole)
{
    const PercussionNote hit(Uuid::random(), PercussionRole::high, 1, 1);
    // A long name plus an edit that has not been saved, so the current pattern name ends with the
    // edited mark.
    timeline->editorPercussionPatternName.set("ながいなまえのパーカッションパターン");
    timeline->editorPercussionNotes.set({hit});
    timeline->editorPercussionSelectedIds.set({hit.id});
    const std::string current = timeline->editorPercussionCurrentPatternName();
    ASSERT_EQ(current.back(), '*');
    // Narrower than the 320 used by the other tests.
    editor->resize(260, 230);
    test::expectEditorHeaderWhole(*editor, timeline->syncPercussionAuditionEnabled, QStringLiteral("パーカッションパターン"));
    test::expectRowWholeAndApart(*editor,
                                 {editor->libraryMenuButton(), editor->kitMenuButton(), editor->widthMenuButton(),
                                  editor->subdivisionMenuButton()},
                                 9, "settings", {editor->libraryMenuButton()});
    // The library chip shows two text parts: the shortened name and the edited mark.
    const QStringList texts = test::shownTexts(editor->libraryMenuButton()->shownChip());
    ASSERT_EQ(texts.size(), 2);
    // The cut name must hold more than the ellipsis alone and must match the start of the full
    // name.
    EXPECT_TRUE(texts[0].size() > 1 && texts[0].endsWith(QStringLiteral("…"))
                && QStringLiteral("ながいなまえのパーカッションパターン").startsWith(texts[0].chopped(1)))
        << "the name's start shows: " << texts[0].toStdString();
    EXPECT_EQ(texts[1], QStringLiteral("*")) << "the edited mark stays";
    EXPECT_FALSE(test::saveWidgetPng(*editor, "percussion-editor-minimum").isEmpty());
}

} // namespace
} // namespace quillaro
