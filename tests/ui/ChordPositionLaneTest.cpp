/*
 * Checks the guitar chord lane of a virtualized measure strip. With two measures and visible
 * columns 0 to 3, the strip gives each of the four columns a 252 by 164 measure cell whose block
 * index is its column. A click on a cell's fret grid changes only that column's measure. A chord
 * payload dropped on the empty last column grows the model to four measures and binds that cell to
 * the new one.
 */
#include "TimelineTestFixture.h"
#include "core/ChordPayload.h"
#include "ui/cells/Guitar1MeasureCellView.h"
#include "ui/timeline/VirtualizedMeasureStrip.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

namespace quillaro {
namespace {

class ChordPositionLaneTest : public test::TimelineFixture {};

TEST_F(ChordPositionLaneTest, TheChordLaneBuildsCellsThatEditTheirColumnsMeasure)
{
    setMeasureCount(2);
    auto& range = TimelineVisibleRangeController::shared();
    range.visibleStart = 0;
    // visibleEnd is inclusive here: columns 0 to 3 give the four cells checked below.
    range.visibleEnd = 3;
    range.changed.emit();
    VirtualizedTrackMeasureStrip strip(*model, nullptr, 0, 76, 44, 164, range);
    strip.show();

    std::vector<Guitar1MeasureCellView*> cells;
    for (std::int64_t column = 0; column < 4; ++column) {
        auto* cell = dynamic_cast<Guitar1MeasureCellView*>(strip.cellAt(column));
        ASSERT_NE(cell, nullptr) << column;
        EXPECT_EQ(cell->blockIdx(), column);
        EXPECT_EQ(cell->size(), QSize(252, 164));
        cells.push_back(cell);
    }
    // Column 3 lies past the model's measures, so its cell has no measure yet; the drop below
    // fills it.
    EXPECT_EQ(cells[3]->measure(), nullptr) << "a placeholder column";

    // Column 1 (G, window from fret 2): the top row's last slot frets the high E string at 6.
    QTest::mouseClick(cells[1], Qt::LeftButton, {}, (cells[1]->gridOrigin() + QPointF(230, 10)).toPoint());
    EXPECT_EQ(model->blocks.get()[1].guitarFrets[5], 6);
    EXPECT_EQ(model->blocks.get()[0].guitarFrets[5], 0);

    QMimeData payload;
    payload.setText(QString::fromStdString(ChordPayload::text("Am", std::vector<int>{-1, 0, 2, 2, 1, 0})));
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(cells[3], &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(cells[3], &drop);
    ASSERT_EQ(model->blocks.get().size(), 4u);
    EXPECT_EQ(model->blocks.get()[3].chordName, "Am");
    EXPECT_EQ(cells[3]->measure(), &model->blocks.get()[3]);
}

} // namespace
} // namespace quillaro
