/*
 * Renders export plans offline to 16-bit stereo 44.1 kHz WAV files in a temporary folder and
 * checks what comes back. Most cases build a plan with planOf from trackOf tracks and timed notes,
 * pass it through the fixture's render helper, and read the file back as a WavFile. The checks
 * cover frame count and closing fade, onset timing, the volume range, events on absent tracks,
 * progress reports, byte-identical output across thread counts, a missing sound font, and the
 * cancel and unwritable-path errors. SetUp needs a found sound font before any case runs.
 */
#include "model/OfflineExportRender.h"

#include "ExportTestSupport.h"
#include "core/AudioExportError.h"
#include "platform/audio/AudioGraph.h"

#include "../support/SampleSong.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <system_error>

namespace quillaro {
namespace {

using test::readWav;
using test::TempFolder;
using test::WavFile;

Track trackOf(InternalInstrument instrument, float volume = 0.85f)
{
    // Every argument but the instrument and volume is fixed, so cases differ only in those two.
    return Track(Uuid::random(), "t", 1, 1, false, instrument, volume, std::nullopt, "#FFFFFF", "guitars");
}

// A plan of the given tracks (indices 0, 1, …) and (time, track, note, length) notes.
struct TimedNote {
    double time;
    int track;
    uint8_t note;
    double length;
};

ExportPlan planOf(double seconds, const std::vector<Track>& tracks, const std::vector<TimedNote>& notes,
                  float masterVolume = 0.8f)
{
    ExportPlan plan;
    plan.musicDurationSec = seconds;
    plan.masterVolume = masterVolume;
    for (size_t i = 0; i < tracks.size(); ++i) plan.activeTracks.push_back({int(i), tracks[i]});
    for (const TimedNote& n : notes) {
        plan.events.push_back({n.time, n.track, true, n.note, 100});
        plan.events.push_back({n.time + n.length, n.track, false, n.note, 0});
    }
    // Events are appended one note at a time, so they must be sorted to lie in time order across
    // notes.
    ExportPlan::sortEvents(plan.events);
    return plan;
}

class OfflineRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.valid());
        // If findSoundFont returns an empty path, every case stops here rather than rendering
        // without a font.
        ASSERT_FALSE(AudioGraph::findSoundFont().empty());
    }

    // Each call overwrites the same out.wav. An unreadable file records a failure and yields an
    // empty WavFile, so the checks that follow still run.
    WavFile render(const ExportPlan& plan, const OfflineRenderOptions& options = {})
    {
        const auto path = folder / "out.wav";
        renderOfflineDLS(plan, path.string(), options);
        auto wav = readWav(path);
        EXPECT_TRUE(wav);
        return wav.value_or(WavFile{});
    }

    TempFolder folder;
};

TEST_F(OfflineRender, FileLengthFormatAndClosingFade)
{
    struct Case {
        const char* name;
        double seconds;
        size_t frames;
    };
    // Frames are seconds × 44,100. 0.1 s gives 4,410, 2.0 s gives 88,200, and 0.000005 s gives
    // 0.2205, which rounds to no frame at all.
    const Case cases[] = {
        {"shortest plan", 0.1, 4410},
        {"two seconds", 2.0, 88200},
        {"rounds to no frame", 0.000005, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A piano note held past the end: the fade alone brings the file to silence.
        const WavFile wav = render(planOf(c.seconds, {trackOf(InternalInstrument::piano)}, {{0.0, 0, 60, 10.0}}));
        EXPECT_EQ(wav.sampleRate, 44100u);
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.bitsPerSample, 16);
        // Four bytes per frame: two channels of 16 bits each.
        EXPECT_EQ(wav.dataBytes, c.frames * 4);
        ASSERT_EQ(wav.frames(), c.frames);
        // An empty file has no last frames to inspect.
        if (c.frames == 0) continue;
        // This window ends 88 frames before the end, so it lies wholly before the fade.
        const float held = wav.peak(c.frames - 200, c.frames - 88);
        EXPECT_GT(held, 0.01f) << "sounding before the fade";
        EXPECT_EQ(wav.peak(c.frames - 1), 0.0f) << "the last frame is silent";
        // Nine frames before the end, a linear fade leaves about 9/88 of the held level. With held
        // = 0.5 the bound is about 0.053, including the 0.002 slack.
        EXPECT_LT(wav.peak(c.frames - 9), held * 9 / 88 + 0.002f) << "the last 88 frames fade linearly";
    }
}

TEST_F(OfflineRender, NotesStartAtTheirFrameAndStayWithinFullScale)
{
    // The same note at 0 s and at 1.0 s: the onsets lie 44,100 frames apart,
    // give or take half the synth's 64-frame block.
    const auto guitar = trackOf(InternalInstrument::gutGuitar);
    const WavFile first = render(planOf(2.0, {guitar}, {{0.0, 0, 60, 0.5}}));
    const WavFile later = render(planOf(2.0, {guitar}, {{1.0, 0, 60, 0.5}}));
    const int64_t a = first.onset(0.001f);
    const int64_t b = later.onset(0.001f);
    ASSERT_GE(a, 0);
    // 1.0 s is 44,100 frames, so the later onset must sit that far behind, within 32 frames.
    EXPECT_NEAR(double(b - a), 44100.0, 32.0);
    EXPECT_GT(later.peak(), 0.05f);
    EXPECT_LE(later.peak(), 1.0f);

    // Two tracks at once, each on its own sampler, and two events at the same time.
    const WavFile both = render(planOf(1.0, {guitar, trackOf(InternalInstrument::cajonKit)},
                                       {{0.5, 0, 60, 0.3}, {0.5, 1, 38, 0.3}}));
    // Both notes are due at 0.5 s, which is frame 22,050. The upper bound adds the first note's
    // own onset delay a.
    const int64_t onset = both.onset(0.001f);
    EXPECT_GE(onset, 22050 - 32) << "nothing before the events' frame";
    EXPECT_LE(onset, 22050 + a + 32);
    // Two instruments sounding together must reach at least 90% of the lone guitar's peak.
    EXPECT_GT(both.peak(), later.peak() * 0.9f);
}

TEST_F(OfflineRender, TrackVolumeIsHeldWithinZeroToOne)
{
    const std::vector<TimedNote> notes{{0.1, 0, 64, 0.4}};
    const WavFile full = render(planOf(0.6, {trackOf(InternalInstrument::piano, 1.0f)}, notes));
    const WavFile over = render(planOf(0.6, {trackOf(InternalInstrument::piano, 1.4f)}, notes));
    const WavFile negative = render(planOf(0.6, {trackOf(InternalInstrument::piano, -0.5f)}, notes));
    EXPECT_GT(full.peak(), 0.05f);
    // Volume 1.4 is held at 1.0, so the left channel matches the full-volume render sample for
    // sample.
    EXPECT_EQ(over.left, full.left);
    // Volume -0.5 is held at 0, which gives silence.
    EXPECT_EQ(negative.peak(), 0.0f);
}

TEST_F(OfflineRender, EventsOfTracksWithoutASamplerArePassedOver)
{
    // Only track 0 exists, so the note on track 7 has no sampler. The file still spans 0.5 s ×
    // 44,100 = 22,050 frames.
    const WavFile wav = render(planOf(0.5, {trackOf(InternalInstrument::piano)}, {{0.1, 7, 60, 0.2}}));
    EXPECT_EQ(wav.frames(), 22050u);
    EXPECT_EQ(wav.peak(), 0.0f);
}

TEST_F(OfflineRender, ProgressClimbsInStepsOfFourToEightyEight)
{
    std::vector<int> posted;
    OfflineRenderOptions options;
    options.progress = [&](int percent) { posted.push_back(percent); };
    render(planOf(2.0, {trackOf(InternalInstrument::piano)}, {}), options);
    std::vector<int> expected;
    // Progress runs 0, 4, …, 88: 23 reports, even for a plan with no notes.
    for (int q = 0; q <= 88; q += 4) expected.push_back(q);
    EXPECT_EQ(posted, expected);
}

// The tracks render on the thread pool; their mix never depends on which
// finishes first or on how many threads there are.
TEST_F(OfflineRender, TwoRendersOfASongGiveIdenticalWavData)
{
    const auto tracks = test::sampleSongTracks();
    const auto blocks = test::sampleSongBlocks(tracks);
    // The block range runs from 0 to the last block, so the whole sample song is rendered.
    const ExportPlan plan = ExportPlan::make(blocks, tracks, 120.0, 0.8f, 0, int(blocks.size()) - 1, false,
                                             [](int) { return false; });
    // Four active tracks let several renders share the pool at once.
    ASSERT_EQ(plan.activeTracks.size(), 4u);
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    std::vector<std::string> files;
    for (int run = 0; run < 3; ++run) {
        // Runs 0 and 1 allow at least four threads; run 2 allows one.
        pool.setMaxThreadCount(run == 2 ? 1 : std::max(threads, 4));
        const auto path = folder / ("song" + std::to_string(run) + ".wav");
        renderOfflineDLS(plan, path.string());
        std::ifstream in(path, std::ios::binary);
        // The whole file is read as bytes, so the header is compared along with the samples.
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The pool's thread count is restored so later tests see the original setting.
    pool.setMaxThreadCount(threads);
    // Without sound, three silent files would match trivially.
    EXPECT_GT(readWav(folder / "song0.wav").value_or(WavFile{}).peak(), 0.05f) << "the song is heard";
    EXPECT_TRUE(files[0] == files[1]) << "two renders";
    EXPECT_TRUE(files[0] == files[2]) << "on one thread";
}

TEST_F(OfflineRender, MissingSoundFontRendersSilenceWithoutError)
{
    OfflineRenderOptions options;
    options.soundFontPath = (folder / "none.sf2").string();
    const WavFile wav = render(planOf(0.2, {trackOf(InternalInstrument::piano)}, {{0.0, 0, 60, 0.1}}), options);
    // 0.2 s × 44,100 = 8,820 frames, written as silence and with no exception.
    EXPECT_EQ(wav.frames(), 8820u);
    EXPECT_EQ(wav.peak(), 0.0f);
}

TEST_F(OfflineRender, CancelledOrUnwritableRenderThrows)
{
    const ExportPlan plan = planOf(1.0, {trackOf(InternalInstrument::piano)}, {});
    // The flag is already set when rendering begins, so the render throws AudioExportCancelled.
    std::atomic<bool> cancelled{true};
    OfflineRenderOptions options;
    options.cancelled = &cancelled;
    EXPECT_THROW(renderOfflineDLS(plan, (folder / "c.wav").string(), options), AudioExportCancelled);
    // The folder "missing" is never created, so the file cannot be opened.
    const std::string unwritable = (folder / "missing" / "x.wav").string();
    try {
        renderOfflineDLS(plan, unwritable);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        // The expected text quotes the full path and a reason string, so a change to either
        // wording fails here.
        EXPECT_EQ(std::string(error.what()), "「" + unwritable + "」を作成できません: そのようなファイルやフォルダはありません");
    }
}

} // namespace
} // namespace quillaro
