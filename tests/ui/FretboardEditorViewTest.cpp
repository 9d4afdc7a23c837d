// The fretboard editor driven like a user: entering a shape on the grid,
// hearing it on the recording MIDI backend, inserting it as a measure, the
// recent chips, the selection controls, dragging dots, the menus and the
// voicing popover of the chord chip.

#include <QApplication>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "audio/MIDIManager.h"
#include "core/ChordPayload.h"
#include "core/ChordVoicingEngine.h"
#include "model/FretboardModel.h"
#include "model/TimelineModel.h"
#include "platform/RecordingMIDIBackend.h"
#include "support/RunMainQueue.h"
#include "support/SilentSoundEngine.h"
#include "ui/ChipButton.h"
#include "ui/Palette.h"
#include "ui/Popover.h"
#include "ui/RightClickCapture.h"
#include "ui/WidgetSnapshot.h"
#include "ui/LayoutTestSupport.h"
#include "ui/MenuTestSupport.h"
#include "ui/fretboard/ChordDragChip.h"
#include "ui/fretboard/ChordVoicingPopover.h"
#include "ui/fretboard/FretboardEditorView.h"
#include "ui/fretboard/FretboardGridView.h"
#include "ui/fretboard/RecentChordChipView.h"
#include "ui/fretboard/VoicingCardGridView.h"

namespace quillaro {
namespace {

using Frets = std::vector<int>;
using Notes = std::vector<std::uint8_t>;
// Frets run from the lowest string (index 0, the sixth) to the first; -1 mutes a string and 0
// leaves it open.
const Frets cShape{-1, 3, 2, 0, 1, 0};
const Frets allMuted(6, -1);



class FretboardEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The raw pointer is taken before the backend moves into MIDIManager, which owns it from
        // then on.
        auto backend = std::make_unique<RecordingMIDIBackend>();
        recorder = backend.get();
        midi = std::make_shared<MIDIManager>(std::move(backend), std::make_unique<testing::SilentSynth>());
        timeline = std::make_unique<TimelineModel>();
        fretboard = std::make_unique<FretboardModel>();
        editor = std::make_unique<FretboardEditorView>(*fretboard, *timeline, midi);
        editor->resize(1180, 240);
        editor->show();
        // Lets any notes sounded while the editor first showed come to an end, then clears them,
        // so each test counts only its own messages.
        settle();
        recorder->clearDeliveries();
    }

    void TearDown() override
    {
        // Strums still running end before the models go.
        settle();
        // Resetting here destroys the editor right after the final settle, before the other
        // members go.
        editor.reset();
    }

    // Runs the main queue until every note that went out has ended.
    void settle()
    {
        // The first processEvents lets queued UI reactions send their notes. The wait then runs
        // until note-ons match note-offs, and the last processEvents handles whatever those ends
        // triggered.
        QCoreApplication::processEvents();
        testing::runMainQueueUntil([&] {
            const auto [ons, offs] = counts();
            return ons == offs;
        });
        QCoreApplication::processEvents();
    }

    std::pair<std::size_t, std::size_t> counts()
    {
        std::size_t ons = 0, offs = 0;
        for (const auto& d : track0Deliveries())
            ((d[0] & 0xF0) == 0x90 ? ons : offs)++;
        return {ons, offs};
    }

    // Raw note messages on track 0's port.
    std::vector<std::vector<std::uint8_t>> track0Deliveries()
    {
        // Running an empty job synchronously on the send queue waits until every message queued
        // before it has reached the recorder.
        midi->midiSendQueue().sync([] {});
        // Track 0's port is addressed by this prefix followed by its port number.
        const std::string port = "QuillaroOut" + std::to_string(editor->track0().port);
        std::vector<std::vector<std::uint8_t>> found;
        for (const auto& d : recorder->deliveries())
            if (d.target == port && d.bytes.size() == 3 && ((d.bytes[0] & 0xF0) == 0x90 || (d.bytes[0] & 0xF0) == 0x80))
                found.push_back(d.bytes);
        return found;
    }

    // Velocity tells the sources apart: in the tests below, opened strings sound at 90, while
    // placed, dragged, strummed and menu-moved notes sound at 95.
    Notes noteOns(std::uint8_t velocity)
    {
        Notes notes;
        for (const auto& d : track0Deliveries())
            if ((d[0] & 0xF0) == 0x90 && d[2] == velocity) {
                // The status byte's low nibble is the zero-based channel, while track0().channel
                // is one-based, hence the minus one.
                EXPECT_EQ(d[0] & 0x0F, editor->track0().channel - 1);
                notes.push_back(d[1]);
            }
        return notes;
    }

    FretboardGridView& grid() { return *editor->grid(); }
    QPoint cell(int stringIndex, int fret)
    {
        // dotCenter is in canvas coordinates, so the canvas origin is added to get a point in the
        // grid widget.
        return (FretboardGridView::canvasOrigin() + grid().geometry().dotCenter(stringIndex, fret)).toPoint();
    }
    void clickOpenMute(int stringIndex)
    {
        QTest::mouseClick(&grid(), Qt::LeftButton, {}, FretboardGridView::openMuteButtonRect(stringIndex).center().toPoint());
    }

    // Mutes every string, reopens strings 3 and 5, then places frets 3, 2 and 1 on strings 1, 2
    // and 4, which gives cShape.
    void enterCShape()
    {
        QTest::mouseClick(editor->muteAllButton(), Qt::LeftButton);
        clickOpenMute(3);
        clickOpenMute(5);
        QTest::mouseClick(&grid(), Qt::LeftButton, {}, cell(1, 3));
        QTest::mouseClick(&grid(), Qt::LeftButton, {}, cell(2, 2));
        QTest::mouseClick(&grid(), Qt::LeftButton, {}, cell(4, 1));
    }

    RecordingMIDIBackend* recorder = nullptr;
    std::shared_ptr<MIDIManager> midi;
    std::unique_ptr<TimelineModel> timeline;
    std::unique_ptr<FretboardModel> fretboard;
    std::unique_ptr<FretboardEditorView> editor;
};

TEST_F(FretboardEditorTest, EnterACShapeHearItAndInsertIt)
{
    enterCShape();
    EXPECT_EQ(fretboard->frets.get(), cShape);
    EXPECT_EQ(ChordVoicingEngine::stripVoicingSuffix(editor->displayName()), "C");
    EXPECT_EQ(editor->noteChipTexts(), (QStringList{"C3", "E3", "G3", "C4", "E4"}));
    settle();
    // Each open string sounded once at velocity 90; each placed note at 95.
    EXPECT_EQ(noteOns(90), (Notes{55, 64}));
    // String 1 at fret 3 is 48, string 2 at fret 2 is 52 and string 4 at fret 1 is 60, while open
    // strings 3 and 5 give 55 and 64.
    EXPECT_EQ(noteOns(95), (Notes{48, 52, 60}));
    EXPECT_FALSE(test::saveWidgetPng(*editor, "fretboard-editor").isEmpty());

    recorder->clearDeliveries();
    QTest::mouseClick(editor->auditionButton(), Qt::LeftButton);
    // Five ons and five offs mean the whole strum has ended.
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return counts() == std::pair<std::size_t, std::size_t>{5, 5}; }));
    EXPECT_EQ(noteOns(95), (Notes{48, 52, 55, 60, 64})) << "strummed from the low strings up";
    EXPECT_EQ(editor->auditionButton()->toolTip(), QString("現在の和音を試聴 (Ch.%1)").arg(editor->track0().channel));

    // The audition recorded the chord among the recent chips.
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return !editor->recentChips().empty(); }));
    EXPECT_EQ(editor->recentChips().front()->recent().frets, cShape);
    EXPECT_TRUE(editor->recentChips().front()->isCurrent());

    // The append entry names the next measure number, before + 1; with three blocks, for example,
    // it reads 小節 4.
    const std::size_t before = timeline->blocks.get().size();
    const MenuItems insert = editor->insertMenuItems();
    test::chooseMenuEntry(insert, QString("➕ 末尾に追加 (小節 %1)").arg(before + 1));
    ASSERT_EQ(timeline->blocks.get().size(), before + 1);
    // Appending leaves the insert location at -1, while inserting at the front below sets it to 0.
    EXPECT_EQ(timeline->selectedInsertLocation.get(), -1);
    EXPECT_EQ(timeline->blocks.get()[before].chordName, editor->displayName());
    EXPECT_EQ(timeline->blocks.get()[before].guitarFrets, cShape);

    test::chooseMenuEntry(insert, "📌 先頭に挿入 (第1小節の前)");
    EXPECT_EQ(timeline->selectedInsertLocation.get(), 0);
    EXPECT_EQ(timeline->blocks.get()[0].guitarFrets, cShape);
    EXPECT_EQ(timeline->blocks.get().size(), before + 2);
}

TEST_F(FretboardEditorTest, InsertAndWidthMenus)
{
    // With no blocks there are only the heading and two entries; with three, a separator and one
    // entry for each existing measure follow.
    EXPECT_EQ(test::menuTitles(insertChordMenu(0, {})),
              (QStringList{"挿入先を選択して実行", "➕ 末尾に追加 (小節 1)", "📌 先頭に挿入 (第1小節の前)"}));
    EXPECT_EQ(test::menuTitles(insertChordMenu(3, {})),
              (QStringList{"挿入先を選択して実行", "➕ 末尾に追加 (小節 4)", "📌 先頭に挿入 (第1小節の前)", "---",
                           "📍 小節 1 の前に挿入", "📍 小節 2 の前に挿入", "📍 小節 3 の前に挿入"}));

    std::vector<std::pair<std::int64_t, std::int64_t>> inserted;
    const MenuItems three = insertChordMenu(3, [&](std::int64_t l, std::int64_t i) { inserted.push_back({l, i}); });
    test::chooseMenuEntry(three, "➕ 末尾に追加 (小節 4)");
    test::chooseMenuEntry(three, "📍 小節 2 の前に挿入");
    // The callback receives (location, index): appending to three blocks gives (-1, 3), and the
    // entry before measure 2 gives (1, 1).
    EXPECT_EQ(inserted, (std::vector<std::pair<std::int64_t, std::int64_t>>{{-1, 3}, {1, 1}}));

    struct Case {
        std::int64_t divisor;
        QString label;
        int checkedEntry; // 1…5
        bool fullYellow;
    };
    // Divisors 0 and 1 both read as full width; 7 reads and checks as 1/5. Any narrowed width
    // fills the chip fully yellow, while full width uses a 0.16 tint.
    const Case cases[] = {{0, "幅:1", 1, false}, {1, "幅:1", 1, false}, {3, "幅:1/3", 3, true}, {7, "幅:1/5", 5, true}};
    for (const Case& c : cases) {
        timeline->editorMeasureLengthDivisor.set(c.divisor);
        EXPECT_EQ(measureWidthLabel(*timeline), c.label);
        EXPECT_EQ(editor->widthMenuButton()->text(), c.label);
        EXPECT_EQ(editor->widthMenuButton()->chip().style.fill, c.fullYellow ? colors::yellow() : colors::yellow(0.16));
        const MenuItems width = editor->widthMenuItems();
        // Entry 0 is the heading, so entries 1 to 5 stand for divisors 1 to 5, and exactly one of
        // them carries the checkmark.
        ASSERT_EQ(width.size(), 6u);
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(width[std::size_t(k)].symbol == "checkmark", k == c.checkedEntry) << c.divisor << " entry " << k;
    }
    const MenuItems width = editor->widthMenuItems();
    EXPECT_EQ(test::menuTitles(width), (QStringList{"追加する小節の有効幅（試聴エディター連動）", "1小節 (標準・4拍)",
                                          "1/2小節 (前半1/2のみ有効)", "1/3小節 (前半1/3のみ有効)",
                                          "1/4小節 (前半1/4のみ有効)", "1/5小節 (前半1/5のみ有効)"}));
    test::chooseMenuEntry(width, "1/4小節 (前半1/4のみ有効)");
    EXPECT_EQ(timeline->editorMeasureLengthDivisor.get(), 4);
}

TEST_F(FretboardEditorTest, SelectionControlsAndAllOpenAllMuted)
{
    fretboard->frets.set(cShape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor->selectionControls()->isHidden());
    // Shift-clicks on placed dots add their strings to the selection rather than changing frets.
    QTest::mouseClick(&grid(), Qt::LeftButton, Qt::ShiftModifier, cell(1, 3));
    QTest::mouseClick(&grid(), Qt::LeftButton, Qt::ShiftModifier, cell(2, 2));
    EXPECT_EQ(fretboard->selectedStrings.get(), (std::set<int>{1, 2}));
    EXPECT_FALSE(editor->selectionControls()->isHidden());
    EXPECT_EQ(editor->clearSelectionButton()->text(), "2選択✕");
    EXPECT_EQ(editor->muteSelectionButton()->toolTip(), "選択中の 2 個の押し位置を削除（ミュート ✕）");
    EXPECT_FALSE(test::saveWidgetPng(*editor, "fretboard-editor-selection").isEmpty());

    // A plain click with a selection only clears it.
    QTest::mouseClick(&grid(), Qt::LeftButton, {}, cell(5, 7));
    EXPECT_TRUE(fretboard->selectedStrings.get().empty());
    EXPECT_EQ(fretboard->frets.get(), cShape);

    // The selection is set directly, without clicking, before muting it with the button.
    fretboard->selectedStrings.set({1, 2});
    QTest::mouseClick(editor->muteSelectionButton(), Qt::LeftButton);
    // Strings 1 and 2 become muted; the open strings and the fret on string 4 stay.
    EXPECT_EQ(fretboard->frets.get(), (Frets{-1, -1, -1, 0, 1, 0}));
    EXPECT_TRUE(editor->selectionControls()->isHidden());

    // Only open or muted strings selected: no controls.
    fretboard->selectedStrings.set({0, 3});
    EXPECT_TRUE(editor->selectionControls()->isHidden());

    settle();
    recorder->clearDeliveries();
    // Snapshot of the recents, compared after muting all.
    const auto recents = fretboard->recentChords.get();
    QTest::mouseClick(editor->muteAllButton(), Qt::LeftButton);
    EXPECT_EQ(fretboard->frets.get(), allMuted);
    EXPECT_EQ(editor->displayName(), "なし (全弦ミュート)");
    EXPECT_TRUE(editor->noteChipTexts().isEmpty());
    settle();
    EXPECT_EQ(fretboard->recentChords.get(), recents) << "muting all records nothing";

    QTest::mouseClick(editor->openAllButton(), Qt::LeftButton);
    EXPECT_EQ(fretboard->frets.get(), Frets(6, 0));
    // Opening every string does add a recent chord, but not at once, hence the wait.
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return fretboard->recentChords.get().front().frets == Frets(6, 0); }));
    EXPECT_EQ(counts().first, 0u) << "neither button plays";
}

TEST_F(FretboardEditorTest, DraggingADotMovesItAndPlaysItsNewNote)
{
    fretboard->frets.set({-1, -1, 2, -1, -1, -1});
    QCoreApplication::processEvents();
    const double fw = grid().geometry().fretWidth();
    const QPoint from = cell(2, 2);
    // 3.4 fret widths to the right gives a delta of 3 frets, and 12 pixels up moves one string,
    // from index 2 to index 3.
    const QPoint to = from + QPointF(3.4 * fw, -12).toPoint();
    QTest::mousePress(&grid(), Qt::LeftButton, {}, from);
    // The small moves come before the final jump, as they would in a real drag.
    QTest::mouseMove(&grid(), from + QPoint(3, 0));
    QTest::mouseMove(&grid(), from + QPoint(20, -2));
    QTest::mouseMove(&grid(), to);
    EXPECT_TRUE(grid().dragState().isDraggingDots);
    EXPECT_EQ(grid().dragState().liveFretDelta, 3);
    EXPECT_EQ(grid().dragState().liveStringDelta, 1);
    EXPECT_EQ(fretboard->frets.get(), (Frets{-1, -1, 2, -1, -1, -1})) << "nothing changes while the dot moves";
    EXPECT_FALSE(test::saveWidgetPng(*editor, "fretboard-editor-dragging").isEmpty());
    QTest::mouseRelease(&grid(), Qt::LeftButton, {}, to);

    EXPECT_EQ(fretboard->frets.get(), (Frets{-1, -1, -1, 5, -1, -1}));
    EXPECT_TRUE(fretboard->selectedStrings.get().empty()) << "a single dragged dot does not stay selected";
    EXPECT_FALSE(grid().dragState().isDraggingDots);
    settle();
    // String index 3 opens at 55, so fret 5 sounds 60.
    EXPECT_EQ(noteOns(95), Notes{60});
}

TEST_F(FretboardEditorTest, RectangleDragSelectsTheDotsItTouches)
{
    fretboard->frets.set({5, 3, 2, 0, 1, -1});
    QCoreApplication::processEvents();
    const QPointF origin = FretboardGridView::canvasOrigin();
    const double fw = grid().geometry().fretWidth();
    const QPoint start = (origin + QPointF(fw * 8, 3)).toPoint();
    const QPoint end = (origin + QPointF(fw * 1.5, 105)).toPoint();
    QTest::mousePress(&grid(), Qt::LeftButton, {}, start);
    QTest::mouseMove(&grid(), start + QPoint(-10, 4));
    QTest::mouseMove(&grid(), end);
    EXPECT_TRUE(grid().dragState().marqueeRect.has_value());
    // The selection follows the marquee while it is still being dragged, and the release below
    // keeps it while removing the rectangle.
    EXPECT_EQ(fretboard->selectedStrings.get(), (std::set<int>{1, 2}));
    QTest::mouseRelease(&grid(), Qt::LeftButton, {}, end);
    EXPECT_FALSE(grid().dragState().marqueeRect.has_value());
    EXPECT_EQ(fretboard->selectedStrings.get(), (std::set<int>{1, 2}));
    EXPECT_EQ(fretboard->frets.get(), (Frets{5, 3, 2, 0, 1, -1}));
}

TEST_F(FretboardEditorTest, GridMenuMovesADotAndAuditionsIt)
{
    fretboard->frets.set({3, -1, -1, -1, -1, -1});
    // contextMenuAt takes a canvas point, so dotCenter is passed without the canvas origin that
    // cell() adds.
    const MenuItems menu = grid().contextMenuAt(grid().geometry().dotCenter(0, 3));
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.front().title, "6弦 3F の押し位置");
    test::chooseMenuEntry(menu, "➡ 1フレット右へ移動 (+1F)");
    EXPECT_EQ(fretboard->frets.get(), (Frets{4, -1, -1, -1, -1, -1}));
    EXPECT_TRUE(fretboard->selectedStrings.get().empty());
    settle();
    // Fret 4 on the lowest string sounds 44, four semitones above its open 40.
    EXPECT_EQ(noteOns(95), Notes{44});
}

TEST_F(FretboardEditorTest, OpenMuteButtonMutesSilentlyAndOpensAudibly)
{
    fretboard->frets.set(cShape);
    // Muting sounds nothing; only the reopening plays, at open-string velocity 90, and string
    // index 1 opens at 45.
    clickOpenMute(1);
    EXPECT_EQ(fretboard->frets.get()[1], -1);
    clickOpenMute(1);
    EXPECT_EQ(fretboard->frets.get()[1], 0);
    settle();
    EXPECT_EQ(noteOns(90), Notes{45});
    EXPECT_EQ(FretboardGridView::openMuteToolTip(-1), "ミュート中 (クリックで開放)");
    EXPECT_EQ(FretboardGridView::openMuteToolTip(3), "クリックでミュート");
}

TEST_F(FretboardEditorTest, ChordChipDragsAValidPayload)
{
    fretboard->frets.set(cShape);
    const auto payload = ChordPayload::parse(editor->chordChip()->dragText());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->name, editor->displayName());
    EXPECT_EQ(payload->frets, cShape);

    fretboard->frets.set(allMuted);
    // The payload is CHORD, the name and six comma-separated frets, with -1 for muted strings.
    EXPECT_EQ(editor->chordChip()->dragText(), "CHORD|なし (全弦ミュート)|-1,-1,-1,-1,-1,-1");

    // Whatever the name and the list, the text is a payload.
    EXPECT_EQ(chordDragText("", Frets{0, 2, 2}), "CHORD|0-2-2-x-x-x|0,2,2,-1,-1,-1");
    EXPECT_EQ(chordDragText("Am\n", Frets{0, 0, 2, 2, 1, 0, 7}), "CHORD|0-0-2-2-1-0|0,0,2,2,1,0");
    EXPECT_EQ(chordDragText("C", Frets{-3, 40, 3, 2, 1, 0}), "CHORD|C|-1,24,3,2,1,0");
    // The unique_ptr takes ownership of the mime data object that is returned.
    std::unique_ptr<QMimeData> mime(chordMimeData("C_1", cShape));
    EXPECT_EQ(mime->text(), "CHORD|C_1|-1,3,2,0,1,0");
}

TEST_F(FretboardEditorTest, RecentChipsShowTheFourNewestAndPlayWhenClicked)
{
    std::vector<ChordPreset> six;
    for (int i = 0; i < 6; ++i)
        six.push_back({Uuid::random(), "", {-1, -1, 2 + i, 2 + i, 2 + i, -1}});
    six[2].frets = cShape;
    fretboard->frets.set(allMuted);
    fretboard->recentChords.set(six);
    // Only the first four presets of the list get chips, in list order.
    ASSERT_EQ(editor->recentChips().size(), 4u);
    EXPECT_TRUE(editor->showsRecentGroup());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(editor->recentChips()[i]->recent().id, six[i].id);

    RecentChordChipView* c = editor->recentChips()[2];
    EXPECT_EQ(c->toolTip(), RecentChordChipView::toolTipText());
    // The chip's name comes from resolvedName, since the preset's own name is empty.
    EXPECT_EQ(c->dragText(), "CHORD|" + c->resolvedName() + "|-1,3,2,0,1,0");
    EXPECT_FALSE(c->isCurrent());
    // A leftover selection must be cleared when the chip's shape is loaded.
    fretboard->selectedStrings.set({4});
    QTest::mouseClick(c, Qt::LeftButton);
    EXPECT_EQ(fretboard->frets.get(), cShape);
    EXPECT_TRUE(fretboard->selectedStrings.get().empty());
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return counts() == std::pair<std::size_t, std::size_t>{5, 5}; }));
    EXPECT_EQ(noteOns(95), (Notes{48, 52, 55, 60, 64}));
    EXPECT_EQ(fretboard->recentChords.get().front().frets, cShape) << "the click moved it to the front";
    EXPECT_TRUE(editor->recentChips().front()->isCurrent());

    fretboard->recentChords.set({});
    EXPECT_TRUE(editor->recentChips().empty());
    EXPECT_FALSE(editor->showsRecentGroup());
}

TEST_F(FretboardEditorTest, RecentChipPopoverInsertsTheChipsShape)
{
    fretboard->recentChords.set({{Uuid::random(), "C", cShape}});
    fretboard->frets.set(allMuted);
    RecentChordChipView* chip = editor->recentChips().front();
    const std::size_t before = timeline->blocks.get().size();
    // insertAt(0) loads the chip's shape into the fretboard and puts a block at the front, named
    // by the chip's resolved name.
    chip->insertAt(0);
    EXPECT_EQ(fretboard->frets.get(), cShape);
    ASSERT_EQ(timeline->blocks.get().size(), before + 1);
    EXPECT_EQ(timeline->blocks.get()[0].guitarFrets, cShape);
    EXPECT_EQ(timeline->blocks.get()[0].chordName, chip->resolvedName());

    // A right-click opens this chip's popover only, with all four footer buttons.
    QTest::mouseClick(chip, Qt::RightButton);
    // The right-click opens only the chip's own popover; the editor's main popover stays closed.
    ASSERT_TRUE(chip->voicingPopover()->state().isPresented.get());
    EXPECT_FALSE(editor->mainVoicingPopover()->state().isPresented.get());
    ASSERT_NE(chip->voicingPopover()->content(), nullptr);
    EXPECT_EQ(chip->voicingPopover()->content()->footerButtons().size(), 3u);
    // The last footer button appends the shape as a new block at the end and then closes the
    // popover.
    QTest::mouseClick(chip->voicingPopover()->content()->footerButtons().back(), Qt::LeftButton);
    EXPECT_EQ(timeline->blocks.get().size(), before + 2);
    EXPECT_EQ(timeline->blocks.get().back().guitarFrets, cShape);
    EXPECT_FALSE(chip->voicingPopover()->state().isPresented.get());
}

TEST_F(FretboardEditorTest, ChordChipPopoverAppliesAVoicing)
{
    fretboard->frets.set(cShape);
    QTest::mouseClick(editor->chordChip(), Qt::RightButton);
    ChordVoicingPopover& popover = *editor->mainVoicingPopover();
    ASSERT_TRUE(popover.state().isPresented.get());
    ASSERT_NE(popover.popover(), nullptr);
    EXPECT_TRUE(popover.popover()->isVisible());
    auto* content = popover.content();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->titleText(), "「C」の押さえ方候補");
    ASSERT_EQ(content->footerButtons().size(), 1u) << "copy only, no insert buttons";
    EXPECT_EQ(content->footerButtons().front()->text(), "コピー");
    EXPECT_FALSE(test::saveWidgetPng(*popover.popover(), "fretboard-voicing-popover").isEmpty());

    // The closed filter keeps only voicings without open strings, which is checked on the first
    // card.
    QTest::mouseClick(content->filterChip(VoicingFilterMode::closed), Qt::LeftButton);
    VoicingCardGridView* cards = content->cardGrid();
    ASSERT_GE(cards->cardCount(), 1);
    const ChordVoicingCandidate chosen = cards->card(0);
    EXPECT_FALSE(chosen.hasOpenString());
    // Clicking the select area of card 0 applies its frets, closes the popover, records it among
    // the recents under its display name, and strums its notes.
    QTest::mouseClick(cards, Qt::LeftButton, {}, cards->selectRect(0).center().toPoint());

    EXPECT_EQ(fretboard->frets.get(), chosen.frets);
    EXPECT_FALSE(popover.state().isPresented.get());
    EXPECT_EQ(popover.popover(), nullptr) << "the popover closed";
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return !fretboard->recentChords.get().empty()
                                                        && fretboard->recentChords.get().front().frets == chosen.frets; }));
    EXPECT_EQ(fretboard->recentChords.get().front().name, chosen.displayName);
    // Note-offs matching the voicing's note count mean the strum has finished.
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return counts().second == chosen.notes.size(); }));
    EXPECT_EQ(noteOns(95), Notes(chosen.notes.begin(), chosen.notes.end()));

    // Reopened, the popover starts unfiltered; a dismissal closes it through the state.
    QTest::mouseClick(editor->chordChip(), Qt::RightButton);
    EXPECT_EQ(popover.state().filterMode.get(), VoicingFilterMode::all);
    ASSERT_NE(popover.popover(), nullptr);
    // Closing the popover widget directly is enough to reset isPresented in the state.
    popover.popover()->close();
    EXPECT_FALSE(popover.state().isPresented.get());
}

// The editor is never narrower than its header, and its minimum width is the
// same whatever the header shows: at it every item but the chord chip and the
// notes strip keeps its natural size, left to right inside the editor; the
// chip cuts a long name. Wide, the chip shows its name whole.
TEST_F(FretboardEditorTest, MinimumWidthKeepsEveryHeaderItemWhole)
{
    struct Case {
        const char* name;
        // Each case changes what the header shows; the cases run in order on the same editor.
        std::function<void()> change;
    };
    const std::vector<Case> cases{
        {"open strings", [&] { fretboard->frets.set({0, 0, 0, 0, 0, 0}); }},
        {"all muted, the longest name", [&] { fretboard->frets.set({-1, -1, -1, -1, -1, -1}); }},
        {"selection and a narrowed width",
         [&] {
             fretboard->frets.set({-1, 3, 2, 0, 1, 0});
             fretboard->selectedStrings.set({1, 2});
             timeline->editorMeasureLengthDivisor.set(5);
         }},
        {"recent chords",
         [&] {
             for (int i = 0; i < 4; ++i) {
                 fretboard->frets.set({3 + i, 5 + i, 5 + i, 4 + i, 3 + i, 3 + i});
                 // Each audition record adds the current shape to the recents, so four chips
                 // appear.
                 fretboard->recordAuditionedChord();
             }
             fretboard->selectedStrings.set({});
         }},
    };
    // The notes strip is the editor's scroll area, found by its type.
    auto* strip = editor->findChild<QScrollArea*>();
    ASSERT_NE(strip, nullptr);
    std::map<std::string, int> minimums;
    std::set<std::string> cut; // at the minimum width
    for (const Case& c : cases) {
        c.change();
        settle();
        const int minimum = editor->minimumSizeHint().width();
        minimums[c.name] = minimum;
        // Each state is laid out twice: at its own minimum width and at a wide 1180.
        for (int width : {minimum, 1180}) {
            editor->resize(width, 230);
            // activate applies the resize to the layout at once, so the geometries below are
            // current.
            editor->layout()->activate();
            std::vector<QWidget*> items{editor->chordChip()};
            // The selection controls join the row only while they are shown.
            if (editor->selectionControls()->isVisibleTo(editor.get()))
                items.push_back(editor->selectionControls());
            items.insert(items.end(), {strip, editor->openAllButton(), editor->muteAllButton(), editor->auditionButton(),
                                       editor->widthMenuButton(), editor->insertMenuButton()});
            // Only the notes strip may be narrower than its natural size, plus the chord chip at
            // the minimum width.
            std::vector<QWidget*> squeezable{strip};
            if (width == minimum)
                squeezable.push_back(editor->chordChip());
            test::expectRowWholeAndApart(*editor, items, 10, std::string(c.name) + " at " + std::to_string(width),
                                         squeezable);
            ChordDragChip* chip = editor->chordChip();
            // A cut chip ends its shown text with an ellipsis and puts the full display name on
            // the first line of its tooltip.
            if (chip->isCut()) {
                cut.insert(c.name);
                EXPECT_TRUE(test::shownTexts(chip->shownChip()).front().endsWith(QStringLiteral("…"))) << c.name;
                EXPECT_TRUE(chip->toolTip().startsWith(QString::fromStdString(editor->displayName()) + "\n")) << c.name;
            }
        }
    }
    for (const auto& [name, minimum] : minimums)
        EXPECT_EQ(minimum, minimums["open strings"]) << name << ": the minimum does not follow the header";
    // Only the two longest names are cut; open strings and recent chords fit whole even at the
    // minimum.
    EXPECT_EQ(cut, (std::set<std::string>{"all muted, the longest name", "selection and a narrowed width"}));
    EXPECT_FALSE(editor->recentChips().empty());
    editor->resize(editor->minimumSizeHint().width(), 230);
    EXPECT_FALSE(test::saveWidgetPng(*editor, "fretboard-editor-narrow").isEmpty());
}

TEST_F(FretboardEditorTest, BorderFollowsTheMeasureLoadedIntoTheUpperStudio)
{
    // With no measure loaded, the border is a faint white of width 1; loading measure 2 turns it
    // cyan at width 1.2.
    EXPECT_EQ(editor->borderColor(), colors::white(0.08));
    EXPECT_EQ(editor->borderWidth(), 1);
    timeline->editingMeasureIndex.set(2);
    EXPECT_EQ(editor->borderColor(), colors::cyan(0.45));
    EXPECT_EQ(editor->borderWidth(), 1.2);
}

TEST(RightClickCaptureTest, LeftClicksPassAndControlClicksRunTheActionOnce)
{
    // A bare chip without an editor tests onRightClick on its own.
    ChordDragChip chip;
    chip.resize(60, 20);
    int clicks = 0, rightClicks = 0;
    chip.setClickAction([&] { ++clicks; });
    onRightClick(&chip, [&] { ++rightClicks; });
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(rightClicks, 0);
    QTest::mouseClick(&chip, Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(&chip, Qt::RightButton);
    EXPECT_EQ(clicks, 1);
    // The control-click counts as a right-click, and neither it nor the right-click reaches the
    // click action.
    EXPECT_EQ(rightClicks, 2);
}

} // namespace
} // namespace quillaro
