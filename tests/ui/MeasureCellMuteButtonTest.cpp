/*
 * Tests that a measure cell's mute button shows a tooltip naming the part and the one-based
 * measure. It also checks that a click toggles that one part's mute flag in one block of a
 * TimelineModel, and that the button follows changes made on the model itself.
 */
#include "ui/cells/MeasureCellMuteButton.h"

#include "model/TimelineModel.h"

#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace quillaro {
namespace {

TEST(MeasureCellMuteButtonTest, TooltipsNameThePartAndTheMeasureFromOne)
{
    struct Case {
        int track;
        std::int64_t measure;
        bool muted;
        const char* text;
    };
    // Measure indexes are zero-based and shown plus one (4 becomes 5); track 0 gives an empty
    // tooltip.
    for (const Case& c : std::vector<Case>{
             {1, 0, false, "小節 1 の主旋律/アドリブのみをミュート"},
             {1, 0, true, "小節 1 の主旋律/アドリブをミュート解除"},
             {2, 4, false, "小節 5 のリズム和音のみをミュート"},
             {2, 4, true, "小節 5 のリズム和音をミュート解除"},
             {3, 11, false, "小節 12 のパーカッションのみをミュート"},
             {3, 11, true, "小節 12 のパーカッションをミュート解除"},
             {0, 0, false, ""},
         })
        EXPECT_EQ(MeasureCellMuteButton::tooltipFor(c.track, c.measure, c.muted), QString::fromUtf8(c.text));
}

TEST(MeasureCellMuteButtonTest, ClicksToggleOnlyThatPartOfThatMeasure)
{
    // Cleared so the model starts from empty stored settings; cleared again at the end.
    QSettings().clear();
    auto model = std::make_unique<TimelineModel>();
    // Measure index 1 (shown as 2) and track 2, which the tooltip cases map to the rhythm part.
    std::unique_ptr<MeasureCellMuteButton> button(MeasureCellMuteButton::forMeasure(*model, 1, 2));
    button->show();
    EXPECT_FALSE(button->isMuted());
    EXPECT_EQ(button->toolTip(), "小節 2 のリズム和音のみをミュート");
    EXPECT_EQ(button->height(), 13);

    // Only block 1's rhythm flag should flip; its other parts and block 0 stay unmuted.
    QTest::mouseClick(button.get(), Qt::LeftButton);
    const auto& blocks = model->blocks.get();
    EXPECT_TRUE(blocks[1].isRhythmMuted);
    EXPECT_FALSE(blocks[1].isGuitar2Muted);
    EXPECT_FALSE(blocks[1].isPercussionMuted);
    EXPECT_FALSE(blocks[0].isRhythmMuted);
    EXPECT_TRUE(button->isMuted());
    EXPECT_EQ(button->toolTip(), "小節 2 のリズム和音をミュート解除");

    model->toggleMeasureTrackMute(1, 2); // changed elsewhere: the button follows
    EXPECT_FALSE(button->isMuted());
    // Two clicks from unmuted end unmuted, so each click toggles rather than sets.
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QTest::mouseClick(button.get(), Qt::LeftButton);
    EXPECT_FALSE(model->blocks.get()[1].isRhythmMuted);

    // The button is released before the model it was built from.
    button.reset();
    model.reset();
    QSettings().clear();
}

} // namespace
} // namespace quillaro
