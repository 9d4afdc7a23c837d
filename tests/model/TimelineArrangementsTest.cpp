/*
 * Tests how the timeline model turns its tracks and measures into generated note events. It covers
 * how track ids map to parts by position, which percussion kit a track or a measure resolves to,
 * and how a Guitar 1 rhythm pattern or style regenerates the events of every measure. The fixture
 * helpers address measures by their index in `blocks` and tracks by their position in `tracks`,
 * where index 3 is the percussion part.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "TimelineTestSupport.h"

namespace quillaro {
namespace {

using testing::TimelineModelTest;

class TimelineArrangementsTest : public TimelineModelTest {
protected:
    const MeasureBlock& measure(std::size_t i) const { return model->blocks.get()[i]; }

    // Looks up through `at()`, so a measure with no entry for that track fails the test instead of
    // reading an empty list.
    const std::vector<NoteEvent>& eventsOf(std::size_t i, std::size_t track) const
    {
        return measure(i).eventsByTrack.at(model->tracks.get()[track].id);
    }

    // The set drops order and repeats, so tests built on it check only which pitches sound, not
    // how often.
    std::set<int> notesOf(std::size_t i, std::size_t track) const
    {
        std::set<int> notes;
        for (const NoteEvent& e : eventsOf(i, track))
            notes.insert(e.note);
        return notes;
    }

    // Writes index 3 directly and assumes the fixture's four tracks; the change goes through
    // `mutate` so the model's watchers see it.
    void setPercussionTrackInstrument(InternalInstrument instrument)
    {
        model->tracks.mutate([&](std::vector<Track>& list) { list[3].internalInstrument = instrument; });
    }
};

// The ids are positional: guitar and piano alias tracks 0 and 1, while bass and rhythm both alias
// track 2.
TEST_F(TimelineArrangementsTest, PartTrackIdsFollowTheTrackOrder)
{
    const auto& tracks = model->tracks.get();
    EXPECT_EQ(model->guitar1TrackId(), tracks[0].id);
    EXPECT_EQ(model->guitar2TrackId(), tracks[1].id);
    EXPECT_EQ(model->syncTrackId(), tracks[2].id);
    EXPECT_EQ(model->percussionTrackId(), tracks[3].id);
    EXPECT_EQ(model->guitarTrackId(), model->guitar1TrackId());
    EXPECT_EQ(model->pianoTrackId(), model->guitar2TrackId());
    EXPECT_EQ(model->bassTrackId(), model->syncTrackId());
    EXPECT_EQ(model->rhythmTrackId(), model->syncTrackId());
}

// Once the fourth track is removed, the percussion accessors fall back: there is no id, and the
// kit reads as pandeiro. Regenerating percussion then leaves every block equal but still reports a
// status.
TEST_F(TimelineArrangementsTest, WithThreeTracksThereIsNoPercussionPart)
{
    model->tracks.mutate([](std::vector<Track>& list) { list.pop_back(); });
    model->regenerateAllArrangements();
    EXPECT_FALSE(model->percussionTrackId().has_value());
    EXPECT_EQ(model->percussionTrackInstrument(), InternalInstrument::pandeiro);
    for (const MeasureBlock& b : model->blocks.get())
        EXPECT_EQ(b.eventsByTrack.size(), 3u);
    const auto before = model->blocks.get();
    model->regeneratePercussionArrangements();
    EXPECT_EQ(model->blocks.get(), before);
    EXPECT_EQ(model->statusMessage.get(), "リズムを「シンプル4つ打ち」に切り替えました");
}

TEST_F(TimelineArrangementsTest, KitOfTheTrackAndOfEachMeasure)
{
    // A melodic fourth track: measures without their own kit play pandeiro.
    setPercussionTrackInstrument(InternalInstrument::piano);
    // Pitches the pandeiro arrangement is expected to use; every percussion note checked below
    // must be one of them.
    const std::set<int> pandeiro = {54, 62, 64};
    EXPECT_EQ(model->percussionTrackInstrument(), InternalInstrument::pandeiro);
    for (std::size_t i = 0; i < model->blocks.get().size(); ++i) {
        for (int note : notesOf(i, 3))
            EXPECT_TRUE(pandeiro.count(note)) << note;
    }

    // A measure storing a melodic instrument plays pandeiro and shows the track's kit.
    setPercussionTrackInstrument(InternalInstrument::cajonKit);
    // The measure keeps the melodic value it was given, but `percussionInstrument(1)` resolves to
    // the track's kit, while its notes are still pandeiro ones.
    model->setMeasurePercussionInstrument(1, InternalInstrument::piano);
    EXPECT_EQ(measure(1).percussionInstrument, InternalInstrument::piano);
    EXPECT_EQ(model->percussionInstrument(1), InternalInstrument::cajonKit);
    for (int note : notesOf(1, 3))
        EXPECT_TRUE(pandeiro.count(note)) << note;
    EXPECT_EQ(model->statusMessage.get(), "小節 2 のパーカッション音源を「ピアノ」に設定しました");

    model->setMeasurePercussionInstrument(0, InternalInstrument::congaShaker);
    EXPECT_EQ(model->percussionInstrument(0), InternalInstrument::congaShaker);
    // Indices outside the measure list, past the end or negative, resolve to the track's kit
    // rather than failing.
    EXPECT_EQ(model->percussionInstrument(99), InternalInstrument::cajonKit);
    EXPECT_EQ(model->percussionInstrument(-1), InternalInstrument::cajonKit);

    const auto before = model->blocks.get();
    model->setMeasurePercussionInstrument(99, InternalInstrument::pandeiro); // ignored
    EXPECT_EQ(model->blocks.get(), before);
}

// Setting every measure's kit updates the track, the editor selection and each block. Because each
// measure then stores its own kit, a later track-only change leaves measure 0's notes as they
// were.
TEST_F(TimelineArrangementsTest, AllMeasuresKitIsStoredInEveryMeasure)
{
    model->setAllMeasuresPercussionInstrument(InternalInstrument::cajonKit);
    EXPECT_EQ(model->tracks.get()[3].internalInstrument, InternalInstrument::cajonKit);
    EXPECT_EQ(model->editorPercussionInstrument.get(), InternalInstrument::cajonKit);
    EXPECT_EQ(model->statusMessage.get(), "全小節のパーカッション音源を「カホン/ドラム」に変更しました");
    for (const MeasureBlock& b : model->blocks.get())
        EXPECT_EQ(b.percussionInstrument, InternalInstrument::cajonKit);
    // A later change of the track alone no longer changes how the measures sound.
    const auto kitNotes = notesOf(0, 3);
    setPercussionTrackInstrument(InternalInstrument::congaShaker);
    EXPECT_EQ(notesOf(0, 3), kitNotes);
}

TEST_F(TimelineArrangementsTest, StrumStyleAndAuditionPattern)
{
    // A one-note pattern, so each measure's Guitar 1 events shrink to the single bass stroke
    // checked below.
    SavedRhythmGuitarPattern pattern(Uuid::random(), "ベース交互", 8,
                                     {RhythmGuitarNote(Uuid::random(), RhythmGuitarRole::bassLow, 0, 1)});
    model->applyGuitar1RhythmPattern(pattern);
    EXPECT_EQ(model->guitar1ActiveRhythmLabel(), "ベース交互");
    EXPECT_EQ(model->statusMessage.get(), "ギター押し位置（試聴用）に「ベース交互」を一括適用しました");
    for (std::size_t i = 0; i < model->blocks.get().size(); ++i)
        EXPECT_EQ(eventsOf(i, 0).size(), 1u) << "one bass stroke per measure";

    // The style in force again: the pattern is cleared and every measure regenerated.
    const RhythmStyle current = model->rhythmStyle.get();
    // The first event id is kept to prove that re-applying the style replaced the events rather
    // than leaving them in place.
    const Uuid firstEventId = eventsOf(0, 0).front().id;
    model->applyGuitar1RhythmStyle(current);
    EXPECT_FALSE(model->guitar1AuditionPattern.get().has_value());
    EXPECT_EQ(model->guitar1ActiveRhythmLabel(), std::string(storedText(current)));
    EXPECT_NE(eventsOf(0, 0).front().id, firstEventId);
    // The current style strikes each guitar note four times; for example, six guitar notes in
    // measure 0 give 24 events, and under `whole` below they give 6.
    EXPECT_EQ(eventsOf(0, 0).size(), 4 * measure(0).guitarNotes.size());

    model->applyGuitar1RhythmStyle(RhythmStyle::whole);
    EXPECT_EQ(model->rhythmStyle.get(), RhythmStyle::whole);
    EXPECT_EQ(eventsOf(0, 0).size(), measure(0).guitarNotes.size());
    EXPECT_EQ(model->statusMessage.get(), "ギター押し位置（試聴用）に「全音符 (コード持続)」を一括適用しました");
}

} // namespace
} // namespace quillaro
