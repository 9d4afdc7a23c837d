// The melody pattern editor as a user meets it: edits in the inline editor
// and in the pop-out window land in one pattern, the header's loop button
// plays it through the sound engine, the library menu saves and loads it
// through the save sheet, and the pop-out header syncs it into the edited
// measure and reverts it.

#include "PreviewEngineFixture.h"
#include "model/FretboardModel.h"
#include "model/TimelineModel.h"
#include "support/RunMainQueue.h"
#include "support/SilentSoundEngine.h"
#include "ui/ChipButton.h"
#include "ui/ChipLabel.h"
#include "ui/MenuTestSupport.h"
#include "ui/PatternSaveSheet.h"
#include "ui/WidgetSnapshot.h"
#include "ui/melody/EditorMelodyScrollRegistry.h"
#include "ui/melody/MelodyEditorGridView.h"
#include "ui/melody/MelodyEditorPopoutController.h"
#include "ui/melody/MelodyPatternEditorView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

namespace quillaro {
namespace {

using namespace std::chrono_literals;

// Fixture that gives each test its own TimelineModel and FretboardModel, an inline
// MelodyPatternEditorView built on both, and the preview engine's recorder and clock; TearDown
// also destroys the shared pop-out window, so the next test's openPopout does not find a window
// from this one.
class MelodyEditorWidgetTest : public test::PreviewEngineFixture {
protected:
    void SetUp() override
    {
        PreviewEngineFixture::SetUp();
        // Returns before building any model or editor when the base fixture has already failed
        // fatally.
        if (HasFatalFailure())
            return;

        timeline = std::make_unique<TimelineModel>();
        fretboard = std::make_unique<FretboardModel>();
        fretboard->frets.set({-1, -1, -1, -1, -1, -1});
        timeline->bindFretboardForHistory(*fretboard);
        // An empty pattern of 8 subdivisions: every step index and step-width sum in the tests
        // below is measured on this 8-step bar.
        timeline->editorMelodyNotes.set({});
        timeline->editorMelodySubdivisions.set(8);
        editor = std::make_unique<MelodyPatternEditorView>(*timeline, *fretboard, false);
        editor->resize(420, 230);
        editor->show();
        settle();
        // Deliveries from setup are dropped, so melodyNoteOns reports only note-ons the test
        // itself causes.
        recorder->clearDeliveries();
    }

    void TearDown() override
    {
        // Playback is stopped and settled first; the editor is reset before the timeline and
        // fretboard it was constructed from.
        engine->stopAll();
        settle();
        MelodyEditorPopoutController::shared().destroyWindow();
        editor.reset();
        timeline.reset();
        fretboard.reset();
        PreviewEngineFixture::TearDown();
    }
    void settleHistory()
    {
        // Sleeps 40 ms past the history commit delay, then runs the main queue until no commit is
        // pending, failing after 10 s; undoCount is read only after this.
        QThread::msleep(TimelineModel::historyCommitDelayMs + 40);
        ASSERT_TRUE(testing::runMainQueueUntil([&] { return !timeline->hasPendingHistoryCommit(); }, 10000));
    }

    MelodyPatternEditorView& openPopout()
    {
        // The pop-out is opened on the same timeline and fretboard, so its editor and the inline
        // one edit the same editorMelodyNotes and selection.
        MelodyEditorPopoutController::shared().open(*timeline, *fretboard);
        settle();
        MelodyEditorPopoutWindow* window = MelodyEditorPopoutController::shared().window();
        EXPECT_TRUE(window && window->editor());
        return *window->editor();
    }

    static void click(MelodyEditorGridView& grid, QPointF at)
    {
        QTest::mouseClick(&grid, Qt::LeftButton, {}, at.toPoint());
    }

    const std::vector<Guitar2Note>& notes() const { return timeline->editorMelodyNotes.get(); }
    // Returns the first note at this step and pitch, or nullptr; tests use it both as a condition
    // and to read a note's id or duration.
    const Guitar2Note* noteAt(std::int64_t step, int pitch) const
    {
        for (const Guitar2Note& n : notes())
            if (n.stepIndex == step && n.note == pitch)
                return &n;
        return nullptr;
    }

    // Note-ons sent from the melody track's virtual source.
    std::vector<std::uint8_t> melodyNoteOns()
    {
        // An empty task is run through the send queue's sync before the recorder is read.
        midi->midiSendQueue().sync([] {});
        const Track& track = timeline->tracks.get()[1];
        // Note-on status for the track's channel, clamped to 1…16 first: channel 2 gives 0x90 + 1
        // = 0x91, and channel 0 is treated as channel 1.
        const std::uint8_t status = 0x90 + std::uint8_t(std::clamp<int>(track.channel, 1, 16) - 1);
        const std::string source = "QuillaroOut" + std::to_string(track.midiPort);
        std::vector<std::uint8_t> out;
        // Only three-byte messages on that port with that status and a nonzero velocity count;
        // unlike the lane test's version, pitches stay in arrival order.
        for (const auto& d : recorder->deliveries())
            if (d.target == source && d.bytes.size() == 3 && d.bytes[0] == status && d.bytes[2] > 0)
                out.push_back(d.bytes[1]);
        return out;
    }

    std::unique_ptr<TimelineModel> timeline;
    std::unique_ptr<FretboardModel> fretboard;
    std::unique_ptr<MelodyPatternEditorView> editor;
};

TEST_F(MelodyEditorWidgetTest, EditsInTheInlineAndThePopoutEditorMakeOnePattern)
{
    MelodyEditorGridView& inlineGrid = editor->grid();
    MelodyPatternEditorView& popout = openPopout();
    MelodyEditorGridView& popGrid = popout.grid();
    EXPECT_TRUE(MelodyEditorPopoutController::shared().isOpen.get());
    EXPECT_EQ(popout.window()->windowTitle(), "主旋律/アドリブ 拡大エディター — Quillaro");

    // The forms: inline has the pop-out button only, the pop-out window the rest.
    EXPECT_TRUE(editor->popoutButton() && editor->popoutButton()->isVisible());
    // In the inline form the all-parts, sync and revert buttons are all null, not merely hidden.
    EXPECT_FALSE(editor->allPartsButton() || editor->syncButton() || editor->revertButton());
    EXPECT_FALSE(editor->measureBadge()->isVisible());
    EXPECT_EQ(editor->widthMenuButton(), nullptr);
    EXPECT_EQ(popout.popoutButton(), nullptr);
    EXPECT_TRUE(popout.allPartsButton()->isVisible());
    EXPECT_TRUE(popout.widthMenuButton()->isVisible());
    // The pop-out button's label reflects whether the window is open; it is checked again after
    // closing.
    EXPECT_EQ(editor->popoutButton()->chip().label.parts.back().text, "拡大中");
    EXPECT_EQ(inlineGrid.span().rowCount(), 69);

    // A click on the inline grid places a note, one on the pop-out's pitch column another.
    click(inlineGrid, inlineGrid.cellCentre(2, 60));
    // x = 10 lies on the pitch column left of gridLeft, yet the click still places at step 0 on
    // the row of pitch 64.
    click(popGrid, QPointF(10, popGrid.cellCentre(0, 64).y()));
    ASSERT_EQ(notes().size(), 2u);
    ASSERT_TRUE(noteAt(2, 60) && noteAt(0, 64));
    // A note placed inline is drawn in the pop-out at gridLeft + 2 step widths: both grids read
    // one note list.
    EXPECT_EQ(popGrid.noteRectInWidget(*noteAt(2, 60)).x(), popGrid.gridLeft() + 2 * popGrid.stepWidth());

    // A marquee in the pop-out selects both; the inline header shows the count.
    drag(popGrid, popGrid.cellCentre(0, 66) - QPointF(5, 0), popGrid.cellCentre(3, 58));
    // The selection lives in the timeline and is shared by both editors; the marquee rectangle
    // belongs to the pop-out grid's local selection and is gone after release.
    EXPECT_EQ(timeline->editorMelodySelectedIds.get().size(), 2u);
    EXPECT_FALSE(popGrid.localSelection().marqueeRect.get().has_value());
    ASSERT_TRUE(editor->selectionChip()->isVisible());
    EXPECT_EQ(editor->selectionChip()->chip().label.parts.front().text, "2選択✕");
    // Selected ids of notes that are gone do not count.
    timeline->editorMelodySelectedIds.set({noteAt(2, 60)->id, Uuid::random()});
    // The random id matches no note, so only one selected note counts, and the chip stays hidden
    // as for a single selection.
    EXPECT_FALSE(editor->selectionChip()->isVisible());
    timeline->editorMelodySelectedIds.set({noteAt(2, 60)->id, noteAt(0, 64)->id});
    editor->selectionChip()->click();
    EXPECT_TRUE(timeline->editorMelodySelectedIds.get().empty());
    EXPECT_FALSE(editor->selectionChip()->isVisible());

    // A note dragged alone in the inline editor: one step right, one row up.
    const Uuid moved = noteAt(2, 60)->id;
    // With nothing selected the drag moves just the grabbed note, and its id is kept, so this is a
    // move rather than a delete and a new note.
    drag(inlineGrid, inlineGrid.cellCentre(2, 60), inlineGrid.cellCentre(3, 61));
    ASSERT_TRUE(noteAt(3, 61));
    EXPECT_EQ(noteAt(3, 61)->id, moved);
    EXPECT_TRUE(timeline->editorMelodySelectedIds.get().empty()); // a drag leaves the selection alone

    // Its right end dragged in the pop-out: two steps longer.
    const QRectF bar = popGrid.noteRectInWidget(*noteAt(3, 61));
    // A point 2 px inside the bar's right end grabs its resize handle; two step widths more turn
    // duration 1 into 3.
    const QPointF handle(bar.right() - 2, bar.center().y());
    drag(popGrid, handle, handle + QPointF(2 * popGrid.stepWidth(), 0));
    EXPECT_EQ(noteAt(3, 61)->durationSteps, 3);

    // The two selected notes dragged together: left they cannot go (one is on step 0);
    // far right and up they move by the steps the rightmost allows.
    timeline->editorMelodySelectedIds.set({noteAt(3, 61)->id, noteAt(0, 64)->id});
    // The group cannot move left because the note at step 0 is in it, so both stay where they
    // were.
    drag(inlineGrid, inlineGrid.cellCentre(3, 61), inlineGrid.cellCentre(0, 61) - QPointF(100, 0));
    EXPECT_TRUE(noteAt(3, 61) && noteAt(0, 64));
    // Aiming at step 12 on an 8-step bar, the grabbed note stops at step 7: offset +4 steps and +2
    // rows, so 3→7 and 0→4, 61→63 and 64→66, and the moved note's length 3 becomes 1.
    drag(inlineGrid, inlineGrid.cellCentre(3, 61), inlineGrid.cellCentre(12, 63));
    ASSERT_TRUE(noteAt(7, 63) && noteAt(4, 66)) << "the group moved by the steps the rightmost allows";
    EXPECT_EQ(noteAt(7, 63)->durationSteps, 1);
    EXPECT_FALSE(inlineGrid.localSelection().isGroupDragging.get());
    EXPECT_EQ(timeline->editorMelodySelectedIds.get().size(), 2u);

    // A click on the grid with two selected only clears the selection.
    click(popGrid, popGrid.cellCentre(6, 50));
    // With two selected, a click on empty grid only deselects: the note count stays 2.
    EXPECT_TRUE(timeline->editorMelodySelectedIds.get().empty());
    EXPECT_EQ(notes().size(), 2u);
    timeline->editorMelodySelectedIds.set({noteAt(7, 63)->id});

    settle();
    // The library button is at least as wide as its size hint.
    EXPECT_GE(editor->libraryMenuButton()->width(), editor->libraryMenuButton()->sizeHint().width());
    ASSERT_FALSE(test::saveWidgetPng(*editor, "MelodyPatternEditorInline").isEmpty());
    ASSERT_FALSE(test::saveWidgetPng(*popout.window(), "MelodyPatternEditorPopout").isEmpty());

    // Closing only hides the window; isOpen follows one main-queue pass later.
    editor->popoutButton()->click();
    // The window is hidden at once, while isOpen stays true until settle runs the main queue.
    EXPECT_FALSE(MelodyEditorPopoutController::shared().window()->isVisible());
    EXPECT_TRUE(MelodyEditorPopoutController::shared().isOpen.get());
    settle();
    EXPECT_FALSE(MelodyEditorPopoutController::shared().isOpen.get());
    EXPECT_EQ(editor->popoutButton()->chip().label.parts.back().text, "別窓");
    // Opened again: the same window, a fresh editor.
    MelodyEditorPopoutWindow* window = MelodyEditorPopoutController::shared().window();
    // Reopening reuses the same window pointer; the comment above says its editor is fresh.
    editor->popoutButton()->click();
    settle();
    EXPECT_EQ(MelodyEditorPopoutController::shared().window(), window);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MelodyEditorWidgetTest, DraggedNoteThatGoesAwayEndsTheGroupDrag)
{
    timeline->editorMelodyNotes.set({Guitar2Note(Uuid::random(), 1, 60, 1, 95),
                                     Guitar2Note(Uuid::random(), 3, 62, 1, 95)});
    timeline->editorMelodySelectedIds.set({notes()[0].id, notes()[1].id});
    MelodyEditorGridView& grid = editor->grid();
    const QPointF from = grid.cellCentre(1, 60);
    // Raw events with explicit button states: the move carries LeftButton in buttons, so the grid
    // treats it as a drag.
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, grid.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&grid, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPointF(30, 0), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(grid.localSelection().isGroupDragging.get());
    // The offset equals the pointer's 30 px movement, and auto-scrolling is active during the
    // drag.
    EXPECT_EQ(grid.localSelection().groupDragOffset.get(), QPointF(30, 0));
    EXPECT_TRUE(grid.dragState().isAutoScrolling());
    // Removing the grabbed note from the model ends the whole gesture: drag flag, offset, gesture
    // and auto-scroll all reset.
    timeline->removeEditorMelodyNote(notes()[0].id); // as from the other editor, or an undo
    EXPECT_FALSE(grid.localSelection().isGroupDragging.get());
    EXPECT_EQ(grid.localSelection().groupDragOffset.get(), QPointF());
    EXPECT_FALSE(grid.gesture().has_value());
    EXPECT_FALSE(grid.dragState().isAutoScrolling());
    // The release after that moves nothing; the remaining note keeps step 3.
    send(QEvent::MouseButtonRelease, from + QPointF(30, 0), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0].stepIndex, 3);
}

TEST_F(MelodyEditorWidgetTest, LoopButtonPlaysThePatternOnTheMelodyTrack)
{
    ASSERT_GE(timeline->tracks.get().size(), 2u);
    // At 120 bpm four beats take 2 s, so the 2100 ms advance below passes one whole loop and the
    // step-0 note sounds at least twice.
    timeline->bpm.set(120);
    click(editor->grid(), editor->grid().cellCentre(0, 72));
    EXPECT_EQ(melodyNoteOns(), (std::vector<std::uint8_t>{72})); // the click's audition
    recorder->clearDeliveries();

    ChipButton& loop = *editor->loopButton();
    EXPECT_EQ(loop.chip().label.parts.back().text, "試聴");
    loop.click();
    clock.advance(50ms);
    ASSERT_TRUE(testing::runMainQueueUntil([] { return MelodyPatternPreviewPlayer::shared().isPlaying.get(); }));
    // The loop button's label changes while playing and changes back once playback stops.
    EXPECT_EQ(loop.chip().label.parts.back().text, "停止");
    clock.advance(2100ms); // past one loop of four beats at 120 bpm
    settle();
    const std::vector<std::uint8_t> heard = melodyNoteOns();
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0], 72);

    loop.click();
    clock.advance(50ms);
    ASSERT_TRUE(testing::runMainQueueUntil([] { return !MelodyPatternPreviewPlayer::shared().isPlaying.get(); }));
    EXPECT_EQ(loop.chip().label.parts.back().text, "試聴");
}

TEST_F(MelodyEditorWidgetTest, SaveThroughTheSheetAndLoadBack)
{
    timeline->savedMelodyPatterns.set({});
    click(editor->grid(), editor->grid().cellCentre(1, 67));
    click(editor->grid(), editor->grid().cellCentre(4, 69));
    const std::vector<Guitar2Note> written = notes();

    test::chooseMenuEntry(editor->libraryMenuItems(), "💾 現在の主旋律をパターン保存...");
    PatternSaveSheet* sheet = nullptr;
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return (sheet = editor->findChild<PatternSaveSheet*>()) != nullptr; }));
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return sheet->isVisible(); }));
    // A name of spaces only keeps Save disabled; keyClicks appends, so the field then holds "
    // Hook  ", and the stored name is "Hook", trimmed on both ends.
    QTest::keyClicks(sheet->nameField(), QStringLiteral("   "));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Hook  "));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->saveButton()->click();
    settle();
    // Saving closes the sheet and names the library chip after the saved pattern.
    EXPECT_FALSE(editor->uiState().showingSaveSheet.get());
    ASSERT_EQ(timeline->savedMelodyPatterns.get().size(), 1u);
    EXPECT_EQ(timeline->savedMelodyPatterns.get()[0].name, "Hook");
    EXPECT_EQ(editor->libraryMenuButton()->chip().label.parts.front().text, "Hook");

    test::chooseMenuEntry(editor->libraryMenuItems(), "🧹 主旋律をクリア");
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(editor->libraryMenuButton()->chip().label.parts.front().text, "空");

    // Choosing the saved name restores both notes and the chip label.
    test::chooseMenuEntry(editor->libraryMenuItems(), "Hook");
    ASSERT_EQ(notes().size(), written.size());
    EXPECT_TRUE(noteAt(1, 67) && noteAt(4, 69));
    EXPECT_EQ(editor->libraryMenuButton()->chip().label.parts.front().text, "Hook");
    // 68 lies midway between the loaded pitches 67 and 69.
    EXPECT_EQ(timeline->editorMelodyDisplayPitch.get(), 68);
    EXPECT_EQ(editor->focusMenuButton()->chip().label.parts.front().text, "G#4");
}

TEST_F(MelodyEditorWidgetTest, SyncIntoTheEditedMeasureAndRevertOneUndoStepEach)
{
    // Loading measure 0 into the upper studio makes it the edited measure, so the pop-out shows
    // the badge and sync button; the inline editor shows no badge.
    timeline->loadMeasureIntoUpperStudio(0, *fretboard);
    settle();
    MelodyPatternEditorView& popout = openPopout();
    ASSERT_TRUE(popout.measureBadge()->isVisible());
    EXPECT_EQ(popout.measureBadge()->chip().label.parts.front().text, "小節 1 編集中");
    ASSERT_TRUE(popout.syncButton()->isVisible());
    EXPECT_FALSE(popout.revertButton()->isVisible());
    EXPECT_EQ(popout.syncButton()->chip().label.parts.front().text, "🔄 小節1に同期反映");
    EXPECT_FALSE(editor->measureBadge()->isVisible());

    timeline->editorMelodyNotes.set({});
    click(popout.grid(), popout.grid().cellCentre(2, 76));
    // The placing click's undo step is committed here, so undoBefore already counts it.
    settleHistory();
    const std::vector<Guitar2Note> before = timeline->blocks.get()[0].guitar2Notes;
    const std::int64_t undoBefore = timeline->undoCount.get();

    // Sync copies the editor's notes into measure 0 and turns realtime sync on, as one undo step.
    popout.syncButton()->click();
    settle();
    EXPECT_TRUE(timeline->isRealtimeMeasureSyncEnabled.get());
    EXPECT_EQ(popout.syncButton()->chip().label.parts.front().text, "🔄 小節1に同期反映中");
    ASSERT_TRUE(popout.revertButton()->isVisible());
    const auto& synced = timeline->blocks.get()[0].guitar2Notes;
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(std::make_pair(synced[0].stepIndex, int(synced[0].note)), std::make_pair(std::int64_t(2), 76));
    settleHistory();
    EXPECT_EQ(timeline->undoCount.get(), undoBefore + 1);

    // Revert restores measure 0's notes from before the sync, compared by step and pitch, as a
    // second undo step.
    popout.revertButton()->click();
    settle();
    const auto& reverted = timeline->blocks.get()[0].guitar2Notes;
    ASSERT_EQ(reverted.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(std::make_pair(reverted[i].stepIndex, reverted[i].note),
                  std::make_pair(before[i].stepIndex, before[i].note));
    settleHistory();
    EXPECT_EQ(timeline->undoCount.get(), undoBefore + 2);

    // An edited index past the song shows neither badge nor sync buttons.
    timeline->editingMeasureIndex.set(std::int64_t(timeline->blocks.get().size()));
    EXPECT_FALSE(popout.measureBadge()->isVisible());
    EXPECT_FALSE(popout.syncButton()->isVisible());
    EXPECT_FALSE(popout.revertButton()->isVisible());
}

TEST_F(MelodyEditorWidgetTest, GridScrollsToTheDisplayPitch)
{
    QScrollArea& area = editor->gridScrollArea();
    // Waits until the inline scroll area is registered under "inline".
    ASSERT_TRUE(testing::runMainQueueUntil(
        [&] { return EditorMelodyScrollRegistry::shared().scrollView("inline") == &area; }));
    // The pitch of the row at the viewport's vertical middle: span top minus the rows between the
    // content top and that middle.
    const auto centredPitch = [&] {
        const double middle = area.verticalScrollBar()->value() + area.viewport()->height() / 2.0;
        return editor->grid().span().top - int(middle / editor->metrics().rowHeight);
    };
    timeline->setEditorMelodyDisplayPitch(60);
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return std::abs(centredPitch() - 60) <= 1; }));
    // The octave buttons move the display pitch within 40…108 and scroll with it.
    editor->octaveUpButton()->click();
    // One octave up from 60 gives 72.
    EXPECT_EQ(timeline->editorMelodyDisplayPitch.get(), 72);
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return std::abs(centredPitch() - 72) <= 1; }));
    timeline->setEditorMelodyDisplayPitch(45);
    editor->octaveDownButton()->click();
    // 45 minus 12 is 33, which is clamped to 40.
    EXPECT_EQ(timeline->editorMelodyDisplayPitch.get(), 40);
    // The lowest row cannot be centred: the grid shows its bottom.
    ASSERT_TRUE(testing::runMainQueueUntil(
        [&] { return area.verticalScrollBar()->value() == area.verticalScrollBar()->maximum(); }));
    // A scroll by hand stays until the model asks again.
    area.verticalScrollBar()->setValue(0);
    // A change to the notes is not a request to scroll, so the hand-set value 0 remains after
    // settle.
    timeline->editorMelodyNotes.set({Guitar2Note(Uuid::random(), 0, 60, 1, 95)});
    settle();
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
}

} // namespace
} // namespace quillaro
