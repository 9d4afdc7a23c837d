// The rhythm-guitar and percussion cells driven like a user in the real
// timeline: placing and removing notes, marquee, single and group drags,
// resizing, deleting, copying and pasting, the header menus, and what the
// percussion cell sounds on the recording MIDI backend.

#include "TimelineTestFixture.h"
#include "MenuTestSupport.h"
#include "WidgetSnapshot.h"

#include "audio/MIDIManager.h"
#include "core/MeasureBlock.h"
#include "support/SilentSoundEngine.h"
#include "ui/cells/NoteSelectionState.h"
#include "ui/cells/PercussionMeasureCellView.h"
#include "ui/cells/SyncChordMeasureCellView.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/TrackLaneRow.h"
#include "ui/timeline/VirtualizedMeasureStrip.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace quillaro {
namespace {

using test::chooseMenuEntry;
using test::menuTitles;

class StepGridCellsTest : public test::TimelineFixture {
protected:
    void SetUp() override
    {
        TimelineFixture::SetUp();
        midi = MIDIManager::sharedPointer();
        recorder = testing::sharedRecordingBackend();
        ASSERT_NE(recorder, nullptr);
        view = std::make_unique<TimelineView>(*model, nullptr);
        view->resize(1400, view->sizeHint().height());
        view->show();
        QCoreApplication::processEvents();
        model->cancelPendingHistoryCommit();
        model->commitPendingSnapshotIfNeeded();
        recorder->clearDeliveries();
    }
    void TearDown() override
    {
        view.reset();
        TimelineFixture::TearDown();
    }

    template <class Cell>
    Cell* cellIn(std::size_t lane, std::int64_t column)
    {
        return dynamic_cast<Cell*>(view->lanes()[lane]->strip()->cellAt(column));
    }
    SyncChordMeasureCellView* rhythm(std::int64_t column) { return cellIn<SyncChordMeasureCellView>(2, column); }
    PercussionMeasureCellView* percussion(std::int64_t column)
    {
        return cellIn<PercussionMeasureCellView>(3, column);
    }

    template <class Change>
    void edit(std::size_t i, Change change)
    {
        model->blocks.mutate([&](MeasureList& list) { change(list.edit(i)); });
    }
    const MeasureBlock& measure(std::size_t i) const { return model->blocks.get()[i]; }

    static void send(StepGridView& grid, QEvent::Type type, QPointF p, Qt::MouseButton button,
                     Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, p, grid.mapToGlobal(p), button, buttons, modifiers);
        QApplication::sendEvent(&grid, &event);
    }
    static void click(StepGridView& grid, QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(grid, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, modifiers);
        send(grid, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    static void press(StepGridView& grid, QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(grid, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, modifiers);
    }
    static void moveTo(StepGridView& grid, QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(grid, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, modifiers);
    }
    static void release(StepGridView& grid, QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(grid, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    static void drag(StepGridView& grid, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        press(grid, from, modifiers);
        moveTo(grid, (from + to) / 2, modifiers);
        moveTo(grid, to, modifiers);
        release(grid, to, modifiers);
    }

    // Undo steps the edits since the last call made.
    std::int64_t undoStepsSince(std::int64_t& before)
    {
        model->cancelPendingHistoryCommit();
        model->commitPendingSnapshotIfNeeded();
        const std::int64_t now = model->undoCount.get();
        return now - std::exchange(before, now);
    }

    // Note-on and note-off messages sent on a port, in order.
    std::vector<std::vector<std::uint8_t>> notesOn(const std::string& port)
    {
        midi->midiSendQueue().sync([] {});
        std::vector<std::vector<std::uint8_t>> found;
        for (const auto& d : recorder->deliveries())
            if (d.target == port && d.bytes.size() == 3 && (d.bytes[0] & 0xE0) == 0x80)
                found.push_back(d.bytes);
        return found;
    }

    std::shared_ptr<MIDIManager> midi;
    RecordingMIDIBackend* recorder = nullptr;
    std::unique_ptr<TimelineView> view;
};

TEST_F(StepGridCellsTest, TheLanesShowBothCellsAndPicturesAreWritten)
{
    edit(1, [](MeasureBlock& b) { b.lengthDivisor = 2; });
    ASSERT_NE(rhythm(0), nullptr);
    ASSERT_NE(percussion(0), nullptr);
    EXPECT_EQ(rhythm(0)->size(), QSize(252, 114));
    EXPECT_EQ(percussion(0)->size(), QSize(252, 108));
    EXPECT_EQ(rhythm(0)->grid()->geometry(), QRect(76, 18, 176, 96));
    EXPECT_EQ(percussion(1)->grid()->geometry(), QRect(76, 18, 176, 90));
    setMeasureCount(3);
    ASSERT_NE(rhythm(3), nullptr);
    EXPECT_EQ(rhythm(3)->measure(), nullptr) << "a placeholder column";
    EXPECT_FALSE(rhythm(3)->grid()->isVisible());
    EXPECT_FALSE(percussion(3)->patternMenuButton()->isVisible());

    for (std::int64_t column : {0, 1, 3}) {
        EXPECT_FALSE(test::saveWidgetPng(*rhythm(column), QStringLiteral("rhythm_guitar_cell_%1").arg(column)).isEmpty());
        EXPECT_FALSE(
            test::saveWidgetPng(*percussion(column), QStringLiteral("percussion_cell_%1").arg(column)).isEmpty());
    }
}

} // namespace
} // namespace quillaro
