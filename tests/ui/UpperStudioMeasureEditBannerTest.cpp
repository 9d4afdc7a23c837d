/*
 * Tests the upper studio measure-edit banner, first through measureEditBannerLook, which turns a
 * MeasureEditBannerState into the banner's texts, symbols and colours. A parameterised table pins
 * down the audition button for each combination of sync, transport, preview and enabled parts.
 * Further checks cover the measure number shown as index plus one, and the revert button being
 * enabled only by a snapshot. The widget tests bind a timeline to a fretboard, load measure 0 into
 * the upper studio and check that the title follows the fretboard and that the buttons change the
 * timeline's state.
 */
#include "model/FretboardModel.h"
#include "model/PatternPreviewPlayer.h"
#include "model/TimelineModel.h"
#include "support/CaseName.h"
#include "ui/ChipButton.h"
#include "ui/Palette.h"
#include "ui/UpperStudioMeasureEditBanner.h"
#include "WidgetSnapshot.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace quillaro {
namespace {

// One row of the audition table: the four state flags, then the symbol, text and background the
// button must show.
struct AuditionCase {
    std::string name;
    bool sync, playing, preview, allParts;
    std::string symbol;
    QString text;
    QColor background;
};

class BannerAuditionLookTest : public ::testing::TestWithParam<AuditionCase> {};

// Traced through the rows, the first matching rule decides. Sync with the transport playing shows
// mute when all parts are on and the all-parts-on button otherwise, whatever the preview does.
// Failing that, any preview playing shows stop. Otherwise the button offers play, with a text that
// depends on sync. The foreground is white in every row.
TEST_P(BannerAuditionLookTest, FirstMatchingRow)
{
    const AuditionCase& c = GetParam();
    MeasureEditBannerState state;
    state.sync = c.sync;
    state.playing = c.playing;
    state.anyPreviewPlaying = c.preview;
    state.allSyncPartsEnabled = c.allParts;
    const BannerButtonLook look = measureEditBannerLook(state).audition;
    EXPECT_EQ(look.symbol, c.symbol);
    EXPECT_EQ(look.text, c.text);
    EXPECT_EQ(look.background, c.background);
    EXPECT_EQ(look.foreground, colors::white());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BannerAuditionLookTest,
    ::testing::Values(
        AuditionCase{"LiveAllOn", true, true, false, true, "speaker.slash.fill", "全パートミュート", colors::orange(0.82)},
        AuditionCase{"LiveAllOnWhilePreviewing", true, true, true, true, "speaker.slash.fill", "全パートミュート",
                     colors::orange(0.82)},
        AuditionCase{"LiveSomeMuted", true, true, true, false, "speaker.wave.2.fill", "全パートON", colors::green(0.8)},
        AuditionCase{"PreviewWithoutSync", false, false, true, true, "stop.fill", "全停止", colors::red(0.85)},
        AuditionCase{"PreviewWhileSynced", true, false, true, true, "stop.fill", "全停止", colors::red(0.85)},
        AuditionCase{"PreviewWhileTransportRuns", false, true, true, true, "stop.fill", "全停止", colors::red(0.85)},
        AuditionCase{"SyncedAndQuiet", true, false, false, false, "play.fill", "ONパート試聴", colors::green(0.8)},
        AuditionCase{"Quiet", false, false, false, true, "play.fill", "全パート同時試聴", colors::green(0.8)}),
    test::CaseName());

// Index 0 shows measure 1 and index 11 shows measure 12 in the title, hint, sync button and
// tooltips alike.
TEST(BannerLookTest, MeasureNumberIsTheIndexPlusOneEverywhere)
{
    MeasureEditBannerState state;
    state.measureIndex = 0;
    state.chord = "Am";
    state.lengthLabel = "1/1";
    MeasureEditBannerLook off = measureEditBannerLook(state);
    EXPECT_EQ(off.title, "小節 1（Am / 幅 1/1）を上部スタジオで編集中");
    EXPECT_EQ(off.hint, "— 「小節 1 に同期反映」でタイムラインをリピート再生しながらリアルタイムに作り込めます");
    EXPECT_EQ(off.sync.text, "小節 1 に同期反映");
    EXPECT_EQ(off.sync.symbol, "arrow.triangle.2.circlepath");
    EXPECT_EQ(off.sync.background, colors::cyan(0.86));
    // While sync is off the sync button has no outline. While on, it gains a 1.4 outline, a cyan
    // glow and a black foreground.
    EXPECT_EQ(off.sync.outlineWidth, 0);
    EXPECT_TRUE(off.sync.tooltip.contains("小節 1 へ即座に同期反映します"));
    EXPECT_EQ(off.audition.tooltip, "上部スタジオのパートを同時ループ試聴");

    state.sync = true;
    state.playing = true;
    state.measureIndex = 11;
    MeasureEditBannerLook on = measureEditBannerLook(state);
    EXPECT_EQ(on.title, "小節 12（Am / 幅 1/1）へリアルタイム同期中");
    EXPECT_EQ(on.hint, "— 編集と各パート試聴ON/OFF（未押下=ミュート）がタイムラインへ即座に反映されます");
    EXPECT_EQ(on.sync.text, "小節 12 に同期反映中");
    EXPECT_EQ(on.sync.background, colors::cyan());
    EXPECT_EQ(on.sync.outline, colors::white(0.9));
    EXPECT_DOUBLE_EQ(on.sync.outlineWidth, 1.4);
    EXPECT_EQ(on.sync.glow, colors::cyan(0.55));
    EXPECT_EQ(on.sync.foreground, colors::black());
    EXPECT_TRUE(on.sync.tooltip.endsWith("小節 12 へ即時反映中（クリックで同期OFF）"));
    EXPECT_TRUE(on.audition.tooltip.startsWith("タイムライン再生を止めずに、小節 12 の全3パート"));
}

// A default state has no snapshot, so revert is disabled and drawn in dim white, and its tooltip
// explains how to get a snapshot.
TEST(BannerLookTest, RevertFollowsTheSnapshot)
{
    MeasureEditBannerState state;
    MeasureEditBannerLook without = measureEditBannerLook(state);
    EXPECT_FALSE(without.revertEnabled);
    EXPECT_EQ(without.revert.foreground, colors::white(0.32));
    EXPECT_EQ(without.revert.background, colors::white(0.05));
    EXPECT_TRUE(without.revert.tooltip.startsWith("「小節 1 に同期反映」をONにすると"));
    state.hasSnapshot = true;
    MeasureEditBannerLook with = measureEditBannerLook(state);
    EXPECT_TRUE(with.revertEnabled);
    EXPECT_EQ(with.revert.foreground, colors::orange());
    EXPECT_EQ(with.revert.outline, colors::orange(0.75));
    EXPECT_EQ(with.revert.text, "同期前に戻す");
}

class BannerWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        timeline = std::make_unique<TimelineModel>();
        fretboard = std::make_unique<FretboardModel>();
        // History is bound before measure 0 is loaded into the upper studio, which leaves the
        // timeline editing measure 0.
        timeline->bindFretboardForHistory(*fretboard);
        timeline->loadMeasureIntoUpperStudio(0, *fretboard);
        // The banner plays through the shared pattern preview players.
        banner = std::make_unique<UpperStudioMeasureEditBanner>(
            *timeline, *fretboard, MelodyPatternPreviewPlayer::shared(), RhythmPatternPreviewPlayer::shared(),
            PercussionPatternPreviewPlayer::shared());
        banner->resize(1200, 32);
        banner->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The banner goes first since it was built on references to the timeline and the
        // fretboard.
        banner.reset();
        timeline.reset();
        fretboard.reset();
    }

    std::unique_ptr<TimelineModel> timeline;
    std::unique_ptr<FretboardModel> fretboard;
    std::unique_ptr<UpperStudioMeasureEditBanner> banner;
};

TEST_F(BannerWidgetTest, ChordFollowsTheFretboard)
{
    ASSERT_EQ(timeline->editingMeasureIndex.get(), 0);
    EXPECT_TRUE(banner->look().title.startsWith("小節 1（"));
    // Six fret values per string, -1 marking a muted string; changing them updates the chord in
    // the banner's title.
    fretboard->frets.set({-1, 0, 2, 2, 1, 0}); // Am
    EXPECT_TRUE(banner->look().title.startsWith("小節 1（Am")) << banner->look().title.toStdString();
    fretboard->frets.set({3, 2, 0, 0, 0, 3}); // G
    EXPECT_TRUE(banner->look().title.startsWith("小節 1（G")) << banner->look().title.toStdString();
}

TEST_F(BannerWidgetTest, ButtonsCallTheModel)
{
    EXPECT_FALSE(banner->revertButton()->isEnabled());
    EXPECT_FALSE(banner->revertButton()->toolTip().isEmpty()); // shown on the disabled button too
    // Turning sync on also takes a snapshot, which enables revert.
    banner->syncButton()->click();
    EXPECT_TRUE(timeline->isRealtimeMeasureSyncEnabled.get());
    EXPECT_TRUE(banner->revertButton()->isEnabled());
    EXPECT_EQ(banner->look().sync.text, "小節 1 に同期反映中");
    ASSERT_FALSE(test::saveWidgetPng(*banner, "UpperStudioMeasureEditBanner").isEmpty());

    // Turning sync off leaves the snapshot, so revert stays enabled.
    banner->syncButton()->click();
    EXPECT_FALSE(timeline->isRealtimeMeasureSyncEnabled.get());
    EXPECT_TRUE(banner->revertButton()->isEnabled()); // the snapshot stays

    // Ending the edit clears the timeline's editing measure.
    banner->endEditButton()->click();
    EXPECT_EQ(timeline->editingMeasureIndex.get(), std::nullopt);
}

} // namespace
} // namespace quillaro
