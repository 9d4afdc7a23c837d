/*
 * Tests the shared timeline snapshot cache against a model loaded with the sample song's tracks
 * and blocks. Each test has the cache prepare a snapshot from the model, then checks the picture
 * it holds. A snapshot keeps the song as it stood when it was prepared, so later model edits show
 * only after another prepareSnapshot. Each preparation also changes the cache's version. clear()
 * drops the picture, and the scroll bound then falls to zero.
 */
#include <gtest/gtest.h>

#include "TimelineTestSupport.h"
#include "model/TimelineSnapshotCache.h"
#include "support/SampleSong.h"

namespace quillaro {
namespace {

using testing::TimelineModelTest;

class TimelineSnapshotCacheTest : public TimelineModelTest {
protected:
    void SetUp() override
    {
        TimelineModelTest::SetUp();
        model->tracks.set(test::sampleSongTracks());
        // The blocks are built from the tracks just set, so the tracks must be set first.
        model->blocks.set(MeasureList(test::sampleSongBlocks(model->tracks.get(), 2)));
    }
    // The process-wide instance from shared(), so each test prepares its own snapshot before
    // reading one.
    TimelineSnapshotCache& cache = TimelineSnapshotCache::shared();
};

// The picture keeps the song as it was when it was taken, and each one comes
// under a new version.
TEST_F(TimelineSnapshotCacheTest, KeepsTheSongOfItsMoment)
{
    model->isSectionLoopEnabled.set(true);
    model->loopStartMeasure.set(1);
    model->loopEndMeasure.set(40);
    const Uuid before = cache.version();
    cache.prepareSnapshot(*model);
    const auto picture = cache.snapshot();
    ASSERT_TRUE(picture);
    EXPECT_NE(cache.version(), before);
    EXPECT_FALSE(picture->layout.folded);
    EXPECT_EQ(picture->layout.tiles.size(), 2u);
    EXPECT_DOUBLE_EQ(picture->layout.rows.totalHeight, 681);
    EXPECT_EQ(picture->loop.start, 1);
    // The section asked to end at 40, but the picture holds only eight measures (0 … 7), so its
    // end is cut to 7.
    EXPECT_EQ(picture->loop.end, 7) << "cut at the last measure";
    ASSERT_EQ(picture->measureTexts.size(), 8u);

    model->blocks.mutate([](MeasureList& blocks) { blocks.edit(0).chordName = "Dm"; });
    EXPECT_EQ(picture->blocks[0].chordName, "C");
    // The bound is taken from the stored picture, not from the edited model: 228 + 8 × 252 + 60 −
    // 1000 = 1304 for eight measures in a 1000-wide viewport.
    EXPECT_DOUBLE_EQ(cache.maxScrollOffsetX(1000), 228 + 8 * 252 + 60 - 1000);

    const Uuid first = cache.version();
    // After this edit, the next snapshot's layout is folded where the first one was not, and it
    // also picks up the chord edited above.
    model->blocks.mutate([](MeasureList& blocks) { blocks.edit(2).lengthDivisor = 2; });
    cache.prepareSnapshot(*model);
    EXPECT_NE(cache.version(), first);
    EXPECT_TRUE(cache.snapshot()->layout.folded);
    EXPECT_EQ(cache.snapshot()->blocks[0].chordName, "Dm");

    cache.clear();
    EXPECT_FALSE(cache.snapshot());
    // With no picture there is nothing to scroll, so the bound is 0 for any width.
    EXPECT_DOUBLE_EQ(cache.maxScrollOffsetX(1000), 0);
}

// A measure's kit that is not a percussion kit gives way to the track's.
TEST_F(TimelineSnapshotCacheTest, KitNames)
{
    // Piano is not a percussion kit, so measure 0 shows the track's kit; the cajon kit of measure
    // 1 is kept.
    model->blocks.mutate([](MeasureList& blocks) {
        blocks.edit(0).percussionInstrument = InternalInstrument::piano;
        blocks.edit(1).percussionInstrument = InternalInstrument::cajonKit;
    });
    cache.prepareSnapshot(*model);
    const auto picture = cache.snapshot();
    const std::string trackKit(storedText(model->percussionTrackInstrument()));
    EXPECT_EQ(picture->measureTexts[0].kitName, trackKit);
    EXPECT_EQ(picture->measureTexts[1].kitName, storedText(InternalInstrument::cajonKit));
}

} // namespace
} // namespace quillaro
