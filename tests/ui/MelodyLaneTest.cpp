// The melody lane of the real timeline, driven with synthetic mouse events:
// notes placed, selected, dragged, resized, transposed, copied, pasted,
// deleted and cleared, each one undo step, each heard on the melody track.

#include "MenuTestSupport.h"
#include "TimelineTestFixture.h"
#include "WidgetSnapshot.h"
#include "audio/MIDIManager.h"
#include "core/MeasureBlock.h"
#include "core/StepGridEdits.h"
#include "platform/RecordingMIDIBackend.h"
#include "ui/ChipButton.h"
#include "ui/cells/Guitar2MeasureCellView.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/TrackLaneRow.h"
#include "ui/timeline/VirtualizedMeasureStrip.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTest>

namespace quillaro {
namespace {

class MelodyLaneTest : public test::TimelineFixture {
protected:
    void SetUp() override
    {
        TimelineFixture::SetUp();
        setMeasureCount(4);
        model->blocks.mutate([](MeasureList& list) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                list.edit(i).guitar2Notes.clear();
                list.edit(i).guitar2Subdivisions = 8;
                list.edit(i).guitar2DisplayPitch = 72;
            }
        });
        view = std::make_unique<TimelineView>(*model, nullptr);
        view->resize(1400, view->sizeHint().height());
        view->show();
        QCoreApplication::processEvents();
        settle();
        recorder()->clearDeliveries();
    }
    void TearDown() override
    {
        view.reset();
        TimelineFixture::TearDown();
    }

    static RecordingMIDIBackend* recorder()
    {
        return dynamic_cast<RecordingMIDIBackend*>(&MIDIManager::shared().backend());
    }
    // Pitches of the note-ons sent to the melody track's port and channel
    // so far, in ascending order.
    std::vector<int> sentPitches()
    {
        MIDIManager::shared().midiSendQueue().sync([] {});
        const Track& melody = model->tracks.get()[1];
        const std::uint8_t status = std::uint8_t(0x90 | ((melody.channel - 1) & 0x0F));
        const std::string port = "QuillaroOut" + std::to_string(melody.midiPort);
        std::vector<int> pitches;
        for (const auto& d : recorder()->deliveries())
            if (d.target == port && d.bytes.size() == 3 && d.bytes[0] == status && d.bytes[2] > 0)
                pitches.push_back(d.bytes[1]);
        std::sort(pitches.begin(), pitches.end());
        return pitches;
    }
    // The pitches heard since the last call, once `count` of them arrived
    // (several pitches start 15 ms apart).
    std::vector<int> heard(std::size_t count)
    {
        (void)QTest::qWaitFor([&] { return sentPitches().size() >= count; }, 5000);
        const std::vector<int> pitches = sentPitches();
        recorder()->clearDeliveries();
        return pitches;
    }
    // Lets the history record the pending edit.
    void settle()
    {
        QTest::qWait(TimelineModel::historyCommitDelayMs * 3);
        undoCount = model->undoCount.get();
    }
    // One edit ran: exactly one new undo step.
    void expectOneUndoStep(const char* what)
    {
        // A loaded machine may commit late; once it has, no second step may follow.
        (void)QTest::qWaitFor([&] { return model->undoCount.get() > undoCount; }, 5000);
        QTest::qWait(TimelineModel::historyCommitDelayMs * 3);
        EXPECT_EQ(model->undoCount.get(), undoCount + 1) << what;
        undoCount = model->undoCount.get();
    }

    Guitar2MeasureCellView* cell(std::int64_t column)
    {
        return dynamic_cast<Guitar2MeasureCellView*>(view->lanes()[1]->strip()->cellAt(column));
    }
    const std::vector<Guitar2Note>& notes(std::size_t measure = 0) { return model->blocks.get()[measure].guitar2Notes; }
    const Guitar2Note* at(std::int64_t step, int pitch, std::size_t measure = 0)
    {
        for (const Guitar2Note& n : notes(measure))
            if (n.stepIndex == step && n.note == pitch)
                return &n;
        return nullptr;
    }
    // The middle of a step and pitch in the grid widget of a column.
    QPoint cellPoint(std::int64_t column, int step, int pitch)
    {
        Guitar2NoteGridView* grid = cell(column)->grid();
        const auto& g = grid->geometry();
        return grid->viewPoint({g.stepWidth() * (step + 0.5), 13.0 * (g.topPitch - pitch) + 6.5}).toPoint();
    }
    QPoint barPoint(const Guitar2Note& n, double fromLeft = 4)
    {
        Guitar2NoteGridView* grid = cell(0)->grid();
        const QRectF r = grid->geometry().noteRect(n);
        return grid->viewPoint({r.left() + fromLeft, r.center().y()}).toPoint();
    }
    void drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = {})
    {
        QTest::mousePress(w, Qt::LeftButton, mods, from);
        const QPoint mid = from + (to - from) / 2;
        QTest::mouseMove(w, mid);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, mods, to);
    }
    // Opens the context menu at a point (Ctrl-click or right-click) and chooses an entry.
    void chooseInContextMenu(QWidget* w, QPoint p, const QString& title, bool ctrlClick = false)
    {
        if (ctrlClick)
            QTest::mousePress(w, Qt::LeftButton, Qt::ControlModifier, p);
        else
            QTest::mousePress(w, Qt::RightButton, {}, p);
        chooseInOpenMenu(w, title);
        if (ctrlClick)
            QTest::mouseRelease(w, Qt::LeftButton, Qt::ControlModifier, p);
        else
            QTest::mouseRelease(w, Qt::RightButton, {}, p);
    }
    void chooseInOpenMenu(QWidget* owner, const QString& title)
    {
        QMenu* menu = nullptr;
        for (QMenu* m : owner->findChildren<QMenu*>())
            if (m->isVisible())
                menu = m;
        ASSERT_NE(menu, nullptr) << title.toStdString();
        for (QAction* a : menu->actions())
            if (a->text() == title) {
                a->trigger();
                menu->close();
                QCoreApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no entry " << title.toStdString();
        menu->close();
    }

    std::unique_ptr<TimelineView> view;
    std::int64_t undoCount = 0;
};

TEST_F(MelodyLaneTest, EditsInTheMelodyCellReachTheModelAndAreHeard)
{
    Guitar2MeasureCellView* c = cell(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->size(), QSize(252, 252));
    Guitar2NoteGridView* grid = c->grid();
    EXPECT_DOUBLE_EQ(grid->scrollTopY(), 357.5) << "pitch 72 centred";
    const auto& sel = c->selection()->selectedIds;

    // Place three notes.
    for (auto [step, pitch] : {std::pair{0, 72}, {2, 74}, {4, 69}}) {
        QTest::mouseClick(grid, Qt::LeftButton, {}, cellPoint(0, step, pitch));
        ASSERT_TRUE(at(step, pitch)) << step;
        EXPECT_EQ(heard(1), std::vector<int>{pitch});
        expectOneUndoStep("place");
    }
    const Uuid a = at(0, 72)->id, b = at(2, 74)->id, d = at(4, 69)->id;

    // Click selects alone; Shift-click adds; the badge counts them.
    QTest::mouseClick(grid, Qt::LeftButton, {}, barPoint(*at(0, 72)));
    EXPECT_EQ(sel.get(), std::set<Uuid>{a});
    EXPECT_FALSE(c->selectionBadge()->isVisible());
    QTest::mouseClick(grid, Qt::LeftButton, Qt::ShiftModifier, barPoint(*at(2, 74)));
    EXPECT_EQ(sel.get(), (std::set<Uuid>{a, b}));
    EXPECT_TRUE(c->selectionBadge()->isVisible());
    EXPECT_EQ(heard(2), (std::vector<int>{72, 74}));

    // A marquee replaces the selection with the notes it covers.
    drag(grid, cellPoint(0, 1, 75) + QPoint(0, -6), cellPoint(0, 5, 68));
    EXPECT_EQ(sel.get(), (std::set<Uuid>{b, d}));
    EXPECT_FALSE(c->selection()->marqueeRect.get());

    // A group drag moves both by one step and one semitone up.
    const int stepPx = int(grid->geometry().stepWidth());
    drag(grid, barPoint(*at(2, 74)), barPoint(*at(2, 74)) + QPoint(stepPx, -13));
    ASSERT_TRUE(at(3, 75));
    ASSERT_TRUE(at(5, 70));
    EXPECT_EQ(sel.get(), (std::set<Uuid>{b, d})) << "the selection stays";
    EXPECT_EQ(c->selection()->groupDragOffset.get(), QPointF());
    EXPECT_EQ(heard(2), (std::vector<int>{70, 75}));
    expectOneUndoStep("group drag");

    // Clearing by the badge, then a single drag moves only the grabbed note.
    QTest::mouseClick(c->selectionBadge(), Qt::LeftButton);
    EXPECT_TRUE(sel.get().empty());
    drag(grid, barPoint(*at(0, 72)), barPoint(*at(0, 72)) + QPoint(stepPx, 26));
    ASSERT_TRUE(at(1, 70));
    EXPECT_EQ(heard(1), std::vector<int>{70});
    expectOneUndoStep("single drag");

    // Resize by the right end: one step longer.
    const Guitar2Note& moved = *at(1, 70);
    drag(grid, barPoint(moved, grid->geometry().stepWidth() - 3),
         barPoint(moved, grid->geometry().stepWidth() - 3) + QPoint(stepPx, 0));
    EXPECT_EQ(at(1, 70)->durationSteps, 2);
    expectOneUndoStep("resize");

    // Transpose a selection of two an octave up from a note's menu (Ctrl-click).
    QTest::mouseClick(grid, Qt::LeftButton, {}, barPoint(*at(3, 75)));
    QTest::mouseClick(grid, Qt::LeftButton, Qt::ShiftModifier, barPoint(*at(5, 70)));
    heard(2); // the two clicks
    chooseInContextMenu(grid, barPoint(*at(3, 75)), "⬆ 選択ノートを +1 オクターブ上げる", true);
    ASSERT_TRUE(at(3, 87));
    ASSERT_TRUE(at(5, 82));
    EXPECT_EQ(heard(2), (std::vector<int>{82, 87}));
    expectOneUndoStep("transpose");

    // Copy one note, paste it into the next measure from its grid menu.
    chooseInContextMenu(grid, barPoint(*at(1, 70)), "📋 このノートをコピー (A#4)");
    ASSERT_TRUE(model->copiedGuitar2Notes.get());
    Guitar2NoteGridView* next = cell(1)->grid();
    chooseInContextMenu(next, cellPoint(1, 6, 72), "📥 ここにペースト（C5・位置7）");
    ASSERT_EQ(notes(1).size(), 1u);
    EXPECT_EQ(notes(1)[0].stepIndex, 6);
    EXPECT_EQ(notes(1)[0].note, 72);
    expectOneUndoStep("paste");

    // The lane's picture: notes, a selection and the chord-tone rows.
    grid->setScrollTopY(melodyscroll::centredTopY(grid->geometry().topPitch, 73, 234, grid->geometry().contentHeight()));
    EXPECT_FALSE(test::saveWidgetPng(*c, "melody-cell").isEmpty());
    QTest::qWait(Guitar2NoteGridView::manualScrollCommitMs * 2); // the scroll stores its display pitch
    settle();

    // Delete one note from its menu.
    chooseInContextMenu(grid, barPoint(*at(1, 70)), "🗑 このノートを削除");
    EXPECT_FALSE(at(1, 70));
    EXPECT_EQ(notes().size(), 2u);
    expectOneUndoStep("delete");

    // Clear the measure from the pattern menu.
    QTest::mouseClick(c->patternMenuButton(), Qt::LeftButton);
    chooseInOpenMenu(c->patternMenuButton(), "🧹 この小節の主旋律をクリア");
    EXPECT_TRUE(notes().empty());
    EXPECT_FALSE(c->selectionBadge()->isVisible()) << "stale ids show no badge";
    expectOneUndoStep("clear");
}

TEST_F(MelodyLaneTest, ScrollingCommitsOnceAndRebuiltCellsComeBack)
{
    Guitar2NoteGridView* grid = cell(0)->grid();
    ASSERT_DOUBLE_EQ(grid->scrollTopY(), 357.5);
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(QPointF(100, 100), grid->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid, &wheel);
        QTest::qWait(100);
        EXPECT_EQ(model->blocks.get()[0].guitar2DisplayPitch, 72) << "no commit while the wheel turns";
    }
    const double top = grid->scrollTopY();
    EXPECT_DOUBLE_EQ(top, 357.5 - 3 * 39);
    QTRY_COMPARE(model->blocks.get()[0].guitar2DisplayPitch, std::optional<std::uint8_t>(81));
    EXPECT_DOUBLE_EQ(grid->scrollTopY(), top) << "the committed pitch does not move the cell again";

    // The whole lane re-centres on a new global display pitch.
    model->saveCurrentDisplayPitch(60, std::nullopt);
    QTRY_COMPARE(grid->scrollTopY(), (108 - 60 + 0.5) * 13 - 117);
    QTRY_COMPARE(cell(1)->grid()->scrollTopY(), (108 - 60 + 0.5) * 13 - 117);
}

TEST_F(MelodyLaneTest, ANoteThatDisappearsMidDragEndsTheDrag)
{
    Guitar2NoteGridView* grid = cell(0)->grid();
    model->toggleGuitar2Note(0, 2, 72);
    model->toggleGuitar2Note(0, 4, 70);
    const Guitar2Note first = *at(2, 72);
    cell(0)->selection()->selectedIds.set({first.id, at(4, 70)->id});
    const QPoint from = barPoint(first);
    QTest::mousePress(grid, Qt::LeftButton, {}, from);
    QTest::mouseMove(grid, from + QPoint(10, 10));
    QTest::mouseMove(grid, from + QPoint(30, 20));
    ASSERT_TRUE(cell(0)->selection()->isGroupDragging.get());
    model->removeGuitar2NoteById(0, first.id);
    EXPECT_FALSE(cell(0)->selection()->isGroupDragging.get());
    EXPECT_EQ(cell(0)->selection()->groupDragOffset.get(), QPointF());
    EXPECT_FALSE(Guitar2ScrollRegistry::shared().isAutoScrollingDrag);
    QTest::mouseRelease(grid, Qt::LeftButton, {}, from + QPoint(30, 20));
    EXPECT_TRUE(at(4, 70)) << "the other note stays where it was";
}

TEST_F(MelodyLaneTest, HoldingADraggedNoteAtTheBottomEdgeScrollsAndStoresWhereTheDragEnded)
{
    Guitar2NoteGridView* grid = cell(0)->grid();
    model->toggleGuitar2Note(0, 1, 72);
    QTest::qWait(10);
    QTRY_COMPARE(grid->scrollTopY(), 357.5);
    const Guitar2Note n = *at(1, 72);
    const QPoint from = barPoint(n);
    const double startTop = grid->scrollTopY();
    QTest::mousePress(grid, Qt::LeftButton, {}, from);
    QTest::mouseMove(grid, from + QPoint(0, 10));
    QTest::mouseMove(grid, QPoint(from.x(), grid->height() - 2));
    QTRY_VERIFY(grid->scrollTopY() > startTop + 30);
    QTest::mouseRelease(grid, Qt::LeftButton, {}, QPoint(from.x(), grid->height() - 2));
    const double scrolled = grid->scrollTopY() - startTop;
    const int rows = int(std::lround((grid->height() - 2 - from.y() + scrolled) / 13));
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0].note, 72 - rows) << "the note stays under the pointer while the roll scrolls";
    EXPECT_FALSE(Guitar2ScrollRegistry::shared().isAutoScrollingDrag);
    const long centreRow = std::lround((grid->scrollTopY() + 117) / 13 - 0.5);
    EXPECT_EQ(model->blocks.get()[0].guitar2DisplayPitch, std::optional<std::uint8_t>(108 - centreRow));
}

TEST_F(MelodyLaneTest, ATapOnEmptyGridOnlyDeselectsAGroup)
{
    Guitar2NoteGridView* grid = cell(0)->grid();
    model->toggleGuitar2Note(0, 0, 72);
    model->toggleGuitar2Note(0, 2, 74);
    QTRY_COMPARE(grid->scrollTopY(), (108 - 73 + 0.5) * 13 - 117);
    auto& ids = cell(0)->selection()->selectedIds;
    struct Case {
        const char* name;
        std::set<Uuid> selected;
        bool places;
    };
    const std::vector<Case> cases{
        {"two selected: only deselects", {at(0, 72)->id, at(2, 74)->id}, false},
        {"one real and one stale id count as one: deselects and places", {at(0, 72)->id, Uuid::random()}, true},
    };
    for (const Case& c : cases) {
        ids.set(c.selected);
        const std::size_t before = notes().size();
        QTest::mouseClick(grid, Qt::LeftButton, {}, cellPoint(0, 6, 73));
        EXPECT_TRUE(ids.get().empty()) << c.name;
        EXPECT_EQ(notes().size(), before + (c.places ? 1 : 0)) << c.name;
        if (c.places)
            model->toggleGuitar2Note(0, 6, 73);
    }
}

// A line entered note by note: each click lands on the pitch whose row the
// pointer aimed at, since the roll stays put while the pointer is on the
// cell. The measure's display pitch still follows the notes (their
// midpoint); the roll centres it once the pointer leaves the cell.
TEST_F(MelodyLaneTest, ClickedNotesLandOnTheRowsThePointerAimedAt)
{
    Guitar2NoteGridView* grid = cell(0)->grid();
    const auto centred = [&](int pitch) {
        return melodyscroll::centredTopY(grid->geometry().topPitch, pitch, grid->scrollViewportHeight(),
                                         grid->geometry().contentHeight());
    };
    model->saveCurrentDisplayPitch(68, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->scrollTopY() == centred(68); }));
    const double top = grid->scrollTopY();
    const std::vector<std::uint8_t> line{65, 69, 72, 69, 67, 65, 64, 60}; // F4 A4 C5 A4 G4 F4 E4 C4
    // Where each row is before the clicks, as the user sees them.
    std::vector<QPoint> aims;
    for (int step = 0; step < int(line.size()); ++step)
        aims.push_back(cellPoint(0, step, line[std::size_t(step)]));
    QCursor::setPos(grid->mapToGlobal(aims[0]));
    for (int step = 0; step < int(line.size()); ++step) {
        QTest::mouseClick(grid, Qt::LeftButton, {}, aims[std::size_t(step)]);
        QTest::qWait(20); // a scroll would follow on the next turns of the event loop
        const std::vector<std::uint8_t> entered(line.begin(), line.begin() + step + 1);
        EXPECT_EQ(model->blocks.get()[0].guitar2DisplayPitch, stepgrid::midpointPitch(entered)) << step;
    }
    std::vector<std::uint8_t> placed(line.size());
    ASSERT_EQ(notes().size(), line.size());
    for (const Guitar2Note& n : notes())
        placed.at(std::size_t(n.stepIndex)) = n.note;
    EXPECT_EQ(placed, line);
    EXPECT_DOUBLE_EQ(grid->scrollTopY(), top) << "the rows stayed under the pointer";
    EXPECT_EQ(grid->heldScrollPitch(), std::optional<std::uint8_t>(66));

    // The pointer goes to the next measure: this roll centres the display pitch.
    QCursor::setPos(cell(1)->grid()->mapToGlobal(QPoint(120, 100)));
    QTest::mouseMove(cell(1)->grid(), QPoint(120, 100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->heldScrollPitch(); }));
    EXPECT_DOUBLE_EQ(grid->scrollTopY(), centred(66));

    // Another click holds the roll again; a rebuilt cell centres the display pitch.
    QTest::mouseClick(grid, Qt::LeftButton, {}, cellPoint(0, 7, 74));
    ASSERT_TRUE(at(7, 74));
    QTest::qWait(20);
    EXPECT_DOUBLE_EQ(grid->scrollTopY(), centred(66));
    view = std::make_unique<TimelineView>(*model, nullptr);
    view->resize(1400, view->sizeHint().height());
    view->show();
    grid = cell(0)->grid();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->scrollTopY() == centred(67); })) << grid->scrollTopY();

    // A change from elsewhere (the measure cleared) scrolls at once.
    QTest::mouseClick(grid, Qt::LeftButton, {}, cellPoint(0, 0, 70));
    QTest::qWait(20);
    ASSERT_TRUE(grid->heldScrollPitch());
    model->clearGuitar2Notes(0);
    EXPECT_FALSE(grid->heldScrollPitch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->scrollTopY() == centred(model->guitar2TargetPitch(0)); }));
}

// An octave move from the note menu moves the notes only: the display pitch
// and the scroll trigger stay, so the roll stays where it is, also once the
// pointer has left the cell, and still centres the pitch the header's
// display-range chip names.
TEST_F(MelodyLaneTest, AnOctaveMoveFromTheNoteMenuLeavesTheRollWhereItIs)
{
    Guitar2NoteGridView* grid = cell(0)->grid();
    const auto centred = [&](int pitch) {
        return melodyscroll::centredTopY(grid->geometry().topPitch, pitch, grid->scrollViewportHeight(),
                                         grid->geometry().contentHeight());
    };
    model->toggleGuitar2Note(0, 1, 70);
    model->toggleGuitar2Note(0, 3, 74);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->scrollTopY() == centred(72); }));
    const double top = grid->scrollTopY();
    const auto trigger = model->guitar2ScrollTrigger.get();
    cell(0)->selection()->selectedIds.set({at(1, 70)->id, at(3, 74)->id});
    struct Case {
        const char* entry;
        int lowBefore;
        int low;
    };
    const Case cases[] = {{"⬆ 選択ノートを +1 オクターブ上げる", 70, 82}, {"⬇ 選択ノートを -1 オクターブ下げる", 82, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const QPoint on = barPoint(*at(1, c.lowBefore));
        QCursor::setPos(grid->mapToGlobal(on));
        chooseInContextMenu(grid, on, c.entry, true);
        ASSERT_TRUE(at(1, c.low));
        ASSERT_TRUE(at(3, c.low + 4));
        EXPECT_EQ(model->blocks.get()[0].guitar2DisplayPitch, std::optional<std::uint8_t>(72));
        EXPECT_EQ(model->guitar2ScrollTrigger.get(), trigger);
        EXPECT_FALSE(grid->heldScrollPitch());
        QCursor::setPos(cell(1)->grid()->mapToGlobal(QPoint(120, 100)));
        QTest::mouseMove(cell(1)->grid(), QPoint(120, 100));
        QTest::qWait(50);
        EXPECT_DOUBLE_EQ(grid->scrollTopY(), top);
        EXPECT_EQ(melodyscroll::centrePitch(grid->scrollTopY(), grid->scrollViewportHeight(),
                                            grid->geometry().topPitch),
                  model->guitar2TargetPitch(0));
        EXPECT_EQ(cell(0)->displayRangeMenuButton()->chip().label.parts[1].text, QStringLiteral("C5"));
    }
}

// At 16 and 20 steps a one-step note is 11 or 8.8 pt wide: too narrow for a
// resize handle, so a press in its middle drags it.
TEST_F(MelodyLaneTest, APressInTheMiddleOfAOneStepNoteMovesIt)
{
    Guitar2NoteGridView* grid = cell(0)->grid();
    for (int steps : {16, 20}) {
        SCOPED_TRACE(steps);
        model->setGuitar2Subdivisions(0, steps);
        model->blocks.mutate([](MeasureList& list) { list.edit(0).guitar2Notes.clear(); });
        model->toggleGuitar2Note(0, 3, 72);
        QTest::qWait(20);
        const Guitar2Note note = *at(3, 72);
        const double width = grid->geometry().noteRect(note).width();
        ASSERT_LT(width, 12);
        const QPoint middle = barPoint(note, width / 2);
        drag(grid, middle, middle + QPoint(int(std::lround(grid->geometry().stepWidth())), 0));
        ASSERT_TRUE(at(4, 72));
        EXPECT_EQ(at(4, 72)->durationSteps, 1);
    }
}

} // namespace
} // namespace quillaro
