/*
 * Tests the MP3 export command of AudioExporter. The rule tests call its static helpers directly:
 * the choice of range from the song length and section loop, proposed file names and extensions,
 * panel and saved messages, and the level of the real-time recording's WAV. The AudioExport
 * fixture runs the whole command against a FakeTimeline and FakePresenter, with the temporary
 * directory and encoder injected through Options, and checks alerts, status texts, progress and
 * which files remain. The model tests and the live test use the installed encoder and inspect the
 * MP3 with ffprobe and ffmpeg; the live test records a hosted LV2 piano in real time.
 */
#include "model/AudioExporter.h"

#include "ExportTestSupport.h"
#include "audio/AUPluginHostHelper.h"
#include "audio/AudioGraphSynth.h"
#include "audio/MIDIManager.h"
#include "audio/RecordingSynth.h"
#include "core/SongFixtures.h"
#include "core/TestProcess.h"
#include "platform/NullMIDIBackend.h"
#include "support/SampleSong.h"
#include "TimelineTestSupport.h"
#include "platform/Paths.h"
#include "platform/audio/PeakLimiter.h"
#include "core/WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstring>
#include <regex>
#include <sstream>

namespace quillaro {
namespace {

using test::FakePresenter;
using test::FakeTimeline;
using test::TempFolder;
using test::waitUntil;
using test::writeScript;
namespace fs = std::filesystem;
using Range = AudioExporter::Range;

// --- the command's rules -----------------------------------------------------------

TEST(AudioExportRules, RangeOfTheWholeSongOrTheSectionLoop)
{
    // Range is {first, last, section} in zero-based measures, with both ends included.
    struct Case {
        const char* name;
        int64_t measures;
        bool section;
        int64_t loopStart, loopEnd;
        Range expected;
    };
    // Without the section loop the range is the whole song, whatever the loop says. With it, the
    // start is clamped into 0…measures−1 and the end into start…measures−1, e.g. 6..2 in a
    // 5-measure song gives 4..4.
    const Case cases[] = {
        {"whole song", 5, false, 1, 2, {0, 4, false}},
        {"section", 8, true, 4, 7, {4, 7, true}},
        {"start past the song, end before the start", 5, true, 6, 2, {4, 4, true}},
        {"end beyond the song", 5, true, 1, 20, {1, 4, true}},
        {"negative start", 5, true, -3, 2, {0, 2, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioExporter::exportRange(c.measures, c.section, c.loopStart, c.loopEnd), c.expected);
    }
}

TEST(AudioExportRules, ProposedFileNamesAndChosenPaths)
{
    struct NameCase {
        const char* project;
        Range range;
        const char* expected;
    };
    // A section adds _M with the one-based first and last measure. The texts .json.qlr and .qlr
    // are removed wherever they appear in the name, and an empty name or "名称未設定" falls back to
    // "Quillaro".
    const NameCase names[] = {
        {"Demo", {4, 7, true}, "Demo_M5-8.mp3"},
        {"Demo.qlr", {0, 9, false}, "Demo.mp3"},
        {"a.json.qlr b.qlr", {4, 4, true}, "a b_M5-5.mp3"},
        {"", {0, 3, false}, "Quillaro.mp3"},
        {"名称未設定", {0, 3, false}, "Quillaro.mp3"},
    };
    for (const NameCase& c : names) EXPECT_EQ(AudioExporter::proposedFileName(c.project, c.range), c.expected);

    // A chosen path keeps an .mp3 extension in any letter case; any other name, even one ending in
    // .wav, gets .mp3 appended.
    const std::pair<const char*, const char*> paths[] = {
        {"/music/take.MP3", "/music/take.MP3"},
        {"/music/take.mp3", "/music/take.mp3"},
        {"/music/take.wav", "/music/take.wav.mp3"},
        {"/music/take", "/music/take.mp3"},
    };
    for (const auto& [chosen, expected] : paths) EXPECT_EQ(AudioExporter::withMP3Extension(chosen), expected);
}

TEST(AudioExportRules, PanelMessageAndSavedMessage)
{
    // The panel shows the range one-based and lists the unmuted tracks joined by " / ".
    EXPECT_EQ(AudioExporter::panelMessage({4, 7, true}, {"ギター押し位置", "パーカッション"}, false),
              "出力範囲: リピート範囲（小節 5〜8）\n"
              "対象トラック（ミュート除外）: ギター押し位置 / パーカッション\n"
              "形式: MP3 256kbps ステレオ");
    // The last argument adds a line saying the export records in real time because it includes an
    // LV2 instrument.
    EXPECT_EQ(AudioExporter::panelMessage({0, 11, false}, {"主旋律/アドリブ"}, true),
              "出力範囲: 全小節（小節 1〜12）\n"
              "対象トラック（ミュート除外）: 主旋律/アドリブ\n"
              "形式: MP3 256kbps ステレオ\n"
              "※LV2音源を含むためリアルタイム録音で書き出します");
    EXPECT_EQ(AudioExporter::savedMessage("/m/Demo_M5-8.mp3", {4, 7, true}),
              "MP3 (256kbps) を保存しました: Demo_M5-8.mp3（小節 5〜8）");
    EXPECT_EQ(AudioExporter::savedMessage("/m/Demo.mp3", {0, 3, false}), "MP3 (256kbps) を保存しました: Demo.mp3（全小節）");
    // For index 1 the panel shows "主旋律/アドリブ" whatever the track is called, while index 4 uses the
    // track's own name.
    EXPECT_EQ(AudioExporter::panelTrackName(1, test::track("x")), "主旋律/アドリブ");
    EXPECT_EQ(AudioExporter::panelTrackName(4, test::track("ベース")), "ベース");
}

// The real-time recording's WAV: a recording at full scale is held under the
// output ceiling; a quiet one is written with the writer's gain alone.
TEST(AudioExportRules, TheRecordingsWavStaysUnderTheCeiling)
{
    const double rate = 48000;
    // The ceiling as a 16-bit magnitude, taken from the limiter's dB value, plus one count of
    // rounding slack.
    const int ceiling = int(32767 * std::pow(10.0f, PeakLimiter::kOutputCeilingDB / 20.0f)) + 1;
    for (const float amplitude : {1.0f, 0.3f}) {
        SCOPED_TRACE(amplitude);
        // Half a second of a 440 Hz sine at 48 kHz, the same on both channels.
        std::vector<float> left(size_t(rate / 2));
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = amplitude * float(std::sin(2.0 * M_PI * 440.0 * double(i) / rate));
        std::ostringstream out;
        AudioExporter::writeRecordingWav(left, left, rate, out);
        const std::string wav = out.str();
        ASSERT_EQ(wav.size(), WavWriter::headerSize + left.size() * 4);
        int peak = 0;
        size_t changed = 0;
        // The last fadeFrames(rate) frames are changed by the fade, so they are left out of the
        // comparison.
        const size_t unfaded = left.size() - WavWriter::fadeFrames(rate);
        for (size_t i = 0; i < left.size(); ++i) {
            int16_t sample = 0;
            std::memcpy(&sample, wav.data() + WavWriter::headerSize + i * 4, sizeof sample);
            peak = std::max(peak, std::abs(int(sample)));
            // Counts samples that differ from what the writer alone would produce.
            if (i < unfaded && sample != WavWriter::toPCM16(WavWriter::recordedSampleValue(left[i]))) ++changed;
        }
        EXPECT_LE(peak, ceiling);
        // At 0.3 the peak after gain is 0.399, and the test expects no sample to differ; at 1.0
        // only the peak bound is checked.
        if (amplitude < 0.5f) EXPECT_EQ(changed, 0u) << "below the ceiling nothing changes";
    }
}

// --- the command, end to end ---------------------------------------------------------

class AudioExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "tmp" becomes the exporter's temporary directory and "out" the destination, so each can
        // be checked on its own.
        ASSERT_TRUE(folder.valid());
        fs::create_directory(folder / "tmp");
        fs::create_directory(folder / "out");
        midi = std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(),
                                             std::make_unique<testing::RecordingSynth>());
        timeline.song.tracks = test::sampleSongTracks();
        timeline.song.blocks = SharedList<MeasureBlock>(test::sampleSongBlocks(timeline.song.tracks));
        // The answer has no extension, and the exporter turns it into song.mp3.
        presenter.answer = (folder / "out" / "song").string();
    }

    // An exporter whose encoder is `encoder` (the installed one when empty).
    std::unique_ptr<AudioExporter> makeExporter(std::optional<MP3Encoder> encoder = std::nullopt,
                                                bool noEncoder = false)
    {
        AudioExporter::Options options;
        // Overrides the encoder lookup only when asked: a given encoder is returned as is, and
        // noEncoder without one returns nullopt, which the command reports as a missing encoder.
        if (encoder || noEncoder) options.findMP3Encoder = [encoder] { return encoder; };
        options.temporaryDirectory = [this]() -> std::optional<std::string> { return (folder / "tmp").string(); };
        auto exporter = std::make_unique<AudioExporter>(options);
        exporter->setPresenter(&presenter);
        // Each call replaces statusTexts, so only the latest exporter's texts are collected.
        statusTexts = exporter->statusText.subscribe([this](const std::string& text) { statuses.push_back(text); });
        return exporter;
    }

    // Starts the command and runs the main queue until it is idle again.
    void runExport(AudioExporter& exporter, const std::string& project = "Demo")
    {
        exporter.presentExportMP3Panel(timeline, *midi, project);
        // First a panel or an alert must have been shown, then the command must have finished.
        ASSERT_TRUE(waitUntil([&] { return !presenter.panels.empty() || !presenter.alerts.empty(); }));
        ASSERT_TRUE(waitUntil([&] { return !exporter.isExporting.get(); }));
    }

    std::vector<std::string> filesIn(const std::string& sub) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder / sub)) names.push_back(entry.path().filename());
        return names;
    }

    TempFolder folder;
    std::shared_ptr<MIDIManager> midi;
    FakeTimeline timeline;
    FakePresenter presenter;
    std::vector<std::string> statuses;
    Subscription statusTexts;
};

// The timeline model's own sample song, exported with the installed encoder.
class AudioExportOfTheModel : public testing::TimelineModelTest {
protected:
    TempFolder folder;
    FakePresenter presenter;
};

// The largest magnitude of the samples an MP3 decodes to (as floats, so
// that overs are seen rather than clipped).
float decodedPeak(const fs::path& mp3)
{
    // Decodes the MP3 next to itself into raw 32-bit float samples, then scans them for the
    // largest magnitude.
    const fs::path raw = fs::path(mp3).replace_extension(".f32");
    int status = 0;
    const std::string log = test::runCapture("ffmpeg -hide_banner -nostdin -y -i " + test::shellQuoted(mp3.string()) +
                                                 " -f f32le -acodec pcm_f32le " + test::shellQuoted(raw.string()) +
                                                 " 2>&1",
                                             status);
    EXPECT_EQ(status, 0) << log;
    std::ifstream in(raw, std::ios::binary);
    float peak = 0.0f, sample = 0.0f;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample))
        peak = std::max(peak, std::fabs(sample));
    return peak;
}

// The mix stays below full scale however loud the song: an MP3 decodes
// without a sample at or above it.
TEST_F(AudioExportOfTheModel, ExportedSongsDecodeBelowFullScale)
{
    ASSERT_TRUE(folder.valid());
    struct Case {
        const char* name;
        bool loud; // eight measures, every volume at its top
    };
    for (const Case& c : {Case{"sample song", false}, Case{"loud", true}}) {
        SCOPED_TRACE(c.name);
        auto midi = std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(),
                                                  std::make_unique<testing::RecordingSynth>());
        if (c.loud) {
            MeasureList list = model->blocks.get();
            // Appends copies of the first blocks until there are eight measures.
            for (size_t i = 0; list.size() < 8; ++i)
                list.push_back(list[i]);
            model->blocks.set(list);
            model->tracks.mutate([](std::vector<Track>& tracks) {
                for (Track& t : tracks) t.internalVolume = 1.0f;
            });
            // Every track volume and the master volume are at their top, the loudest the mix can
            // be set.
            midi->masterVolume.set(1.0f);
        }
        AudioExporter exporter;
        exporter.setPresenter(&presenter);
        presenter.answer = (folder / c.name).string();
        exporter.presentExportMP3Panel(*model, *midi, "Demo");
        ASSERT_TRUE(waitUntil([&] { return !exporter.isExporting.get() && fs::exists(folder / (std::string(c.name) + ".mp3")); }));
        const float peak = decodedPeak(folder / (std::string(c.name) + ".mp3"));
        EXPECT_GT(peak, 0.3f) << "the song is heard";
        // A decoded peak below 1.0 means no sample reached full scale.
        EXPECT_LT(peak, 1.0f);
    }
}

TEST_F(AudioExportOfTheModel, SampleSongBecomesA256kbpsStereoMP3OfItsLength)
{
    ASSERT_TRUE(folder.valid());
    // Four measures at 120 bpm make the 8 seconds checked below.
    ASSERT_EQ(model->blocks.get().size(), 4u) << "C, G, Am, F";
    model->bpm.set(120);
    auto midi = std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(),
                                              std::make_unique<testing::RecordingSynth>());
    AudioExporter exporter;
    // Without lame or ffmpeg the test stops here.
    ASSERT_TRUE(exporter.findMP3Encoder()) << "lame or ffmpeg is installed";
    exporter.setPresenter(&presenter);
    presenter.answer = (folder / "song").string();
    std::vector<std::string> statuses;
    const Subscription watch = exporter.statusText.subscribe([&](const std::string& s) { statuses.push_back(s); });

    exporter.presentExportMP3Panel(*model, *midi, "Demo");
    ASSERT_TRUE(waitUntil([&] { return !presenter.panels.empty(); }));
    ASSERT_TRUE(waitUntil([&] { return !exporter.isExporting.get(); }));

    ASSERT_EQ(presenter.panels.size(), 1u);
    const auto& panel = presenter.panels[0];
    EXPECT_EQ(panel.title, "オーディオ書き出し (MP3 256kbps)");
    EXPECT_EQ(panel.prompt, "書き出す");
    EXPECT_EQ(panel.nameFieldValue, "Demo.mp3");
    EXPECT_EQ(panel.message, AudioExporter::panelMessage({0, 3, false},
                                                         {"ギター押し位置", "主旋律/アドリブ", "リズム和音", "パーカッション"},
                                                         false));
    EXPECT_TRUE(presenter.alerts.empty());
    // The presenter's answer "song" became song.mp3, exported from the whole song.
    EXPECT_EQ(model->statusMessage.get(), "MP3 (256kbps) を保存しました: song.mp3（全小節）");
    EXPECT_EQ(exporter.progress.get(), 1.0);
    // The status goes from rendering to encoding and is cleared at the end.
    EXPECT_EQ(statuses, (std::vector<std::string>{"MP3書き出し中...", "MP3変換中...", ""}));
    // The default options use Paths::temporaryDirectory, and no file there may still start with
    // Quillaro_Export_.
    const auto leftovers = fs::directory_iterator(fs::path(Paths::temporaryDirectory()->toStdString()));
    for (const auto& entry : leftovers)
        EXPECT_EQ(entry.path().filename().string().rfind("Quillaro_Export_", 0), std::string::npos)
            << "the intermediate WAV is gone";

    // Four measures at 120 bpm: 8 seconds, 256 kbps stereo, and not silent.
    const std::string mp3 = test::shellQuoted((folder / "song.mp3").string());
    int status = 0;
    const std::string probe = test::runCapture(
        "ffprobe -v error -show_entries stream=codec_name,channels,bit_rate:format=duration -of default=nw=1 " + mp3,
        status);
    EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("bit_rate=256000"), std::string::npos) << probe;
    std::smatch duration;
    ASSERT_TRUE(std::regex_search(probe, duration, std::regex("duration=([0-9.]+)"))) << probe;
    EXPECT_NEAR(std::stod(duration[1]), 8.0, 0.1);
    const std::string volume = test::runCapture("ffmpeg -hide_banner -nostdin -i " + mp3 +
                                                    " -af volumedetect -f null - 2>&1", status);
    std::smatch level;
    ASSERT_TRUE(std::regex_search(volume, level, std::regex("max_volume: (-?[0-9.]+) dB"))) << volume;
    // A max_volume between −20 dB and 0 dB means the song is heard and does not go over full
    // scale.
    EXPECT_GT(std::stod(level[1]), -20.0) << "the song is heard";
    EXPECT_LE(std::stod(level[1]), 0.0);
}

TEST_F(AudioExport, SectionOfTheSongIsRenderedAndTheIntermediateFileRemoved)
{
    // Loop measures 1 and 2 are zero-based and shown as 2〜3.
    timeline.song.isSectionLoopEnabled = true;
    timeline.song.loopStartMeasure = 1;
    timeline.song.loopEndMeasure = 2;
    timeline.song.bpm = 90;
    auto exporter = makeExporter();
    runExport(*exporter);
    EXPECT_TRUE(presenter.alerts.empty());
    EXPECT_EQ(presenter.panels.at(0).nameFieldValue, "Demo_M2-3.mp3");
    // The command stopped the timeline exactly once.
    EXPECT_EQ(timeline.stops, 1);
    EXPECT_EQ(timeline.statusMessages, (std::vector<std::string>{"オーディオ書き出し中（MP3 256kbps: 小節 2〜3）...",
                                                                 "MP3 (256kbps) を保存しました: song.mp3（小節 2〜3）"}));
    EXPECT_EQ(statuses, (std::vector<std::string>{"MP3書き出し中...", "MP3変換中...", ""}));
    EXPECT_TRUE(filesIn("tmp").empty());
    EXPECT_EQ(filesIn("out"), std::vector<std::string>{"song.mp3"});
    // Two measures at 90 bpm.
    int status = 0;
    const std::string probe = test::runCapture("ffprobe -v error -show_entries format=duration -of default=nw=1 " +
                                                   test::shellQuoted((folder / "out" / "song.mp3").string()),
                                               status);
    std::smatch duration;
    ASSERT_TRUE(std::regex_search(probe, duration, std::regex("duration=([0-9.]+)"))) << probe;
    // Two measures at 90 bpm: 8 beats × 60 / 90 ≈ 5.33 seconds.
    EXPECT_NEAR(std::stod(duration[1]), 8 * 60.0 / 90, 0.1);
}

TEST_F(AudioExport, ChecksBeforeThePanelGiveAlertsAndChangeNothing)
{
    struct Case {
        const char* name;
        std::function<void(FakeTimeline&)> prepare;
        bool noEncoder;
        const char* title;
        const char* message;
    };
    // Each case fails one of the checks made before any panel: no blocks, every track muted, or no
    // encoder found.
    const Case cases[] = {
        {"no measures", [](FakeTimeline& t) { t.song.blocks.clear(); }, false, "書き出す小節がありません",
         "タイムラインに1小節以上配置してからオーディオ書き出しを実行してください。"},
        {"every track muted",
         [](FakeTimeline& t) {
             for (Track& track : t.song.tracks) track.isMuted = true;
         },
         false, "出力対象トラックがありません",
         "すべてのトラックがミュートされています。出力したいトラックのミュートを解除してください。"},
        {"no encoder", [](FakeTimeline&) {}, true, "MP3エンコーダが見つかりません",
         "MP3 (256kbps) 変換用の lame / ffmpeg が見つかりませんでした。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy is restored after each case, so every case starts from the fixture's song.
        FakeTimeline saved = timeline;
        c.prepare(timeline);
        presenter.alerts.clear();
        auto exporter = makeExporter(std::nullopt, c.noEncoder);
        runExport(*exporter);
        ASSERT_EQ(presenter.alerts.size(), 1u);
        EXPECT_EQ(presenter.alerts[0].title, c.title);
        EXPECT_EQ(presenter.alerts[0].message, c.message);
        EXPECT_TRUE(presenter.panels.empty());
        EXPECT_TRUE(timeline.statusMessages.empty());
        EXPECT_EQ(exporter->progress.get(), 0.0);
        timeline = saved;
    }
}

TEST_F(AudioExport, MutedTrackAndSectionLoopShapeThePanel)
{
    // Track 1 is muted and drops out of the panel's list. Loop 6..2 clamps to {3, 3}, the last
    // measure of the four-measure song, shown as M4-4.
    timeline.song.tracks[1].isMuted = true;
    timeline.song.isSectionLoopEnabled = true;
    timeline.song.loopStartMeasure = 6;
    timeline.song.loopEndMeasure = 2;
    // With no answer the panel counts as cancelled.
    presenter.answer.reset(); // cancelled
    auto exporter = makeExporter();
    runExport(*exporter, "Demo.qlr");
    ASSERT_EQ(presenter.panels.size(), 1u);
    EXPECT_EQ(presenter.panels[0].nameFieldValue, "Demo_M4-4.mp3");
    EXPECT_EQ(presenter.panels[0].message,
              AudioExporter::panelMessage({3, 3, true}, {"ギター押し位置", "リズム和音", "パーカッション"}, false));
    EXPECT_TRUE(timeline.statusMessages.empty()) << "cancelling the panel does nothing";
    EXPECT_TRUE(filesIn("out").empty());
}

TEST_F(AudioExport, EncoderFailureIsReportedAndLeavesNoFiles)
{
    // The encoder script prints to stderr and exits with 3, and both the alert and the status
    // quote the code and that text.
    auto exporter = makeExporter(MP3Encoder{MP3Encoder::Kind::lame,
                                            writeScript(folder, "enc", "echo 'unsupported input' >&2; exit 3")});
    runExport(*exporter);
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_EQ(presenter.alerts[0].title, "MP3変換エラー");
    EXPECT_EQ(presenter.alerts[0].message, "MP3エンコードに失敗しました (code 3) unsupported input");
    EXPECT_EQ(timeline.statusMessages.back(), "MP3変換エラー: MP3エンコードに失敗しました (code 3) unsupported input");
    EXPECT_EQ(exporter->progress.get(), 0.0);
    EXPECT_EQ(exporter->statusText.get(), "");
    EXPECT_TRUE(filesIn("tmp").empty());
    EXPECT_TRUE(filesIn("out").empty());
}

TEST_F(AudioExport, RenderFailureIsReportedAsAnExportError)
{
    // Over 2,000 measures at the slowest tempo: longer than a WAV file can hold.
    timeline.song.blocks = SharedList<MeasureBlock>(test::sampleSongBlocks(timeline.song.tracks, 520));
    timeline.song.bpm = 1;
    auto exporter = makeExporter();
    runExport(*exporter);
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_EQ(presenter.alerts[0].title, "オーディオ書き出しエラー");
    EXPECT_EQ(presenter.alerts[0].message, "曲が長すぎてWAVファイルに収まりません");
    // The status repeats the alert's text after the prefix 書き出しエラー.
    EXPECT_EQ(timeline.statusMessages.back(), "書き出しエラー: " + presenter.alerts[0].message);
    EXPECT_FALSE(exporter->isExporting.get());
    EXPECT_EQ(exporter->progress.get(), 0.0);
    EXPECT_TRUE(filesIn("out").empty());
}

TEST_F(AudioExport, CancelDuringEncodingStopsAtOnceAndDeletesEverything)
{
    // The script writes a partial file to its seventh argument and then sleeps 30 s, so cancel
    // arrives while the encoder runs; afterwards both folders must be empty.
    auto exporter = makeExporter(MP3Encoder{MP3Encoder::Kind::lame,
                                            writeScript(folder, "enc", "echo partial > \"$7\"; sleep 30")});
    exporter->presentExportMP3Panel(timeline, *midi, "Demo");
    ASSERT_TRUE(waitUntil([&] { return exporter->statusText.get() == "MP3変換中..."; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the encoder runs
    const auto started = std::chrono::steady_clock::now();
    exporter->cancel();
    // cancel must return in under 5 s, well short of the script's 30 s sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(exporter->isExporting.get());
    EXPECT_EQ(exporter->progress.get(), 0.0);
    EXPECT_EQ(exporter->statusText.get(), "");
    EXPECT_TRUE(filesIn("tmp").empty());
    EXPECT_TRUE(filesIn("out").empty());
    // The condition is never true, so this only waits 0.2 s for late callbacks; after that there
    // is still no alert and only one timeline status message.
    waitUntil([] { return false; }, 0.2); // nothing late reaches the status
    EXPECT_TRUE(presenter.alerts.empty());
    EXPECT_EQ(timeline.statusMessages.size(), 1u);
}

TEST_F(AudioExport, OnlyOneExportAtATimeEvenFromTwoOpenPanels)
{
    // holdPanels makes the presenter keep each panel's completion in heldPanels instead of
    // answering, so the test answers the panels itself.
    presenter.holdPanels = true;
    auto exporter = makeExporter();
    exporter->presentExportMP3Panel(timeline, *midi, "Demo");
    exporter->presentExportMP3Panel(timeline, *midi, "Demo");
    ASSERT_TRUE(waitUntil([&] { return presenter.heldPanels.size() == 2; }));
    presenter.heldPanels[0]((folder / "out" / "first.mp3").string());
    EXPECT_TRUE(exporter->isExporting.get());
    // Answering the second panel while the first export runs starts nothing: only first.mp3
    // appears and the timeline is stopped once.
    presenter.heldPanels[1]((folder / "out" / "second.mp3").string());
    // A third command while exporting shows nothing.
    exporter->presentExportMP3Panel(timeline, *midi, "Demo");
    ASSERT_TRUE(waitUntil([&] { return !exporter->isExporting.get(); }));
    // The third command opened no panel.
    EXPECT_EQ(presenter.panels.size(), 2u);
    EXPECT_EQ(filesIn("out"), std::vector<std::string>{"first.mp3"});
    EXPECT_EQ(timeline.stops, 1);
}

} // namespace
} // namespace quillaro

namespace quillaro {
namespace {

// A hosted instrument (MDA Piano) on one track and an internal sampler on
// the other: the export records in real time, and both are heard.
TEST(AudioExportLive, HostedAndInternalInstrumentsAreRecordedInRealTime)
{
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    auto midi = std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(),
                                              std::make_unique<AudioGraphSynth>(AudioGraph::Options{}, nullptr));
    // This empty descriptor is replaced only if discovery finds MDA Piano.
    AUPluginDescriptor piano("", "", 0, 0, 0);
    for (const auto& d : AUPluginHostHelper::shared().discoverInstrumentPlugins())
        if (d.name == "MDA Piano") piano = d;
    ASSERT_EQ(piano.name, "MDA Piano") << "mda-lv2 is installed";
    bool loaded = false;
    // Waits for the load callback to report success.
    midi->loadAUPlugin(1, piano, 1.0f, std::nullopt, false, std::nullopt,
                       [&](bool ok, const std::string&) { loaded = ok; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    // Internal audio is off before the export, which must turn it on while recording and off again
    // afterwards.
    midi->internalAudioEnabled.set(false);

    // Measure 1: the guitar sampler; measure 2: the hosted piano.
    FakeTimeline timeline;
    timeline.song.tracks = {test::track("guitar"), test::track("piano")};
    std::vector<MeasureBlock> blocks;
    for (int m = 0; m < 2; ++m) {
        MeasureBlockInit init;
        init.id = Uuid::random();
        // Measure 0 has a note only on the first track and measure 1 only on the second, so each
        // instrument sounds in its own measure.
        init.eventsByTrack[timeline.song.tracks[size_t(m)].id] = {test::note(60, 0, 1.5, 110)};
        blocks.emplace_back(init);
    }
    timeline.song.blocks = SharedList<MeasureBlock>(blocks);

    FakePresenter presenter;
    presenter.answer = (folder / "live.mp3").string();
    AudioExporter exporter;
    exporter.setPresenter(&presenter);
    std::vector<std::string> statuses;
    const Subscription watch = exporter.statusText.subscribe([&](const std::string& s) { statuses.push_back(s); });
    exporter.presentExportMP3Panel(timeline, *midi, "Live");
    ASSERT_TRUE(waitUntil([&] { return !presenter.panels.empty(); }));
    // The hosted instrument makes the panel announce a real-time recording.
    EXPECT_NE(presenter.panels[0].message.find("\n※LV2音源を含むためリアルタイム録音で書き出します"), std::string::npos);
    EXPECT_TRUE(midi->internalAudioEnabled.get()) << "on while recording";
    ASSERT_TRUE(waitUntil([&] { return !exporter.isExporting.get(); }));
    waitUntil([&] { return !midi->internalAudioEnabled.get(); }, 2);
    EXPECT_FALSE(midi->internalAudioEnabled.get()) << "off again afterwards";

    EXPECT_TRUE(presenter.alerts.empty());
    EXPECT_EQ(timeline.statusMessages.front(), "オーディオ書き出し中（LV2リアルタイム録音: 小節 1〜2）...");
    EXPECT_EQ(timeline.statusMessages.back(), "MP3 (256kbps) を保存しました: live.mp3（全小節）");
    ASSERT_GE(statuses.size(), 4u);
    EXPECT_EQ(statuses.front(), "LV2録音中...");
    EXPECT_EQ(statuses[1], "LV2録音中 0%");
    // Here the recording's reported percentages end at 88% before encoding starts.
    EXPECT_EQ(statuses[statuses.size() - 3], "LV2録音中 88%");
    EXPECT_EQ(statuses[statuses.size() - 2], "MP3変換中...");
    EXPECT_EQ(statuses.back(), "");

    // Each measure is heard: the guitar in the first two seconds, the piano in the next.
    const std::string mp3 = test::shellQuoted((folder / "live.mp3").string());
    // These windows sit inside each two-second measure away from its edges, and each must peak
    // above −30 dB.
    for (const char* window : {"-ss 0.1 -t 1.5", "-ss 2.1 -t 1.5"}) {
        SCOPED_TRACE(window);
        int status = 0;
        const std::string volume = test::runCapture(
            std::string("ffmpeg -hide_banner -nostdin ") + window + " -i " + mp3 + " -af volumedetect -f null - 2>&1",
            status);
        std::smatch level;
        ASSERT_TRUE(std::regex_search(volume, level, std::regex("max_volume: (-?[0-9.]+) dB"))) << volume;
        EXPECT_GT(std::stod(level[1]), -30.0);
    }
    // Shuts the MIDI manager down before the test's locals are destroyed.
    midi->shutdownForAppTermination();
}

} // namespace
} // namespace quillaro
