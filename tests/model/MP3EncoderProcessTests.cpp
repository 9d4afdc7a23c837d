/*
 * Tests encodeWavToMP3_256. The fixture writes one second of a quiet 44.1 kHz stereo tone to a WAV
 * and makes an empty output folder. Most tests register a small shell script as a lame encoder, so
 * the encoder's exit status, stderr, output and duration are under the test's control. They check
 * that failures raise AudioExportError with the exit code and the stderr text, and that a
 * pre-existing target survives a failure. Heavy stderr must not block, and a missing program must
 * throw. Cancelling must kill the process and leave no file. Installed lame and ffmpeg must
 * produce 256 kbps stereo MP3s, checked with ffprobe.
 */
#include "model/MP3EncoderProcess.h"

#include "ExportTestSupport.h"
#include "core/AudioExportError.h"
#include "core/TestProcess.h"
#include "core/WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace quillaro {
namespace {

using test::TempFolder;
using test::writeScript;
namespace fs = std::filesystem;

class EncoderProcess : public ::testing::Test {
protected:
    // Each sample is 0.3·sin(2π·440·i/44100) on both channels. finish() completes the file before
    // any test reads it.
    void SetUp() override
    {
        ASSERT_TRUE(folder.valid());
        fs::create_directory(folder / "out");
        wav = (folder / "in.wav").string();
        // One second of a quiet 440 Hz tone.
        std::vector<float> left(44100), right(44100);
        for (size_t i = 0; i < left.size(); ++i) left[i] = right[i] = 0.3f * float(std::sin(i * 2 * M_PI * 440 / 44100));
        std::ofstream file(wav, std::ios::binary);
        WavWriter writer(file, 44100);
        writer.appendFrames(left.data(), right.data(), left.size());
        writer.finish();
    }

    // Files in the output folder.
    std::vector<std::string> outputFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder / "out")) names.push_back(entry.path().filename());
        return names;
    }

    // A lame stand-in: "$6" is the WAV, "$7" the MP3.
    MP3Encoder stub(const std::string& body) const { return {MP3Encoder::Kind::lame, writeScript(folder, "enc", body)}; }

    TempFolder folder;
    std::string wav;
};

TEST_F(EncoderProcess, FailureCarriesTheExitStatusAndTheErrorLineAndLeavesTheOldFile)
{
    const auto target = folder / "out" / "take.mp3";
    // The script writes "partial" to $7 and fails. The target still holding "earlier take", with
    // no other file left, shows the encoder's output goes elsewhere and replaces the target only
    // on success.
    std::ofstream(target) << "earlier take";
    try {
        encodeWavToMP3_256(stub("echo partial > \"$7\"; echo 'boom: bad input' >&2; exit 1"), wav, target.string());
        FAIL() << "no error";
    } catch (const AudioExportError& error) {
        EXPECT_EQ(error.code(), 1);
        EXPECT_STREQ(error.what(), "MP3エンコードに失敗しました (code 1) boom: bad input");
    }
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"take.mp3"});
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier take");
}

TEST_F(EncoderProcess, LoudErrorOutputCannotStallTheEncoder)
{
    // Far more than a pipe holds, written before the encoder finishes.
    const auto target = folder / "out" / "take.mp3";
    // If stderr were not drained while the process runs, the script would block on its
    // 3,000,000-byte write and never reach cp. The equal file sizes show the copied WAV became the
    // target unchanged.
    encodeWavToMP3_256(stub("head -c 3000000 /dev/zero | tr '\\000' x >&2; cp \"$6\" \"$7\""), wav, target.string());
    EXPECT_EQ(fs::file_size(target), fs::file_size(wav));
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"take.mp3"});
}

TEST_F(EncoderProcess, CleanExitWithoutOutputIsAFailure)
{
    // A zero exit status is not enough; with no output produced this must still throw, and no file
    // may remain.
    EXPECT_THROW(encodeWavToMP3_256(stub("exit 0"), wav, (folder / "out" / "x.mp3").string()), AudioExportError);
    EXPECT_TRUE(outputFiles().empty());
}

TEST_F(EncoderProcess, ProgramThatCannotStartIsAnError)
{
    const MP3Encoder missing{MP3Encoder::Kind::lame, (folder / "no-such-lame").string()};
    // Any std::runtime_error satisfies the expectation here.
    EXPECT_THROW(encodeWavToMP3_256(missing, wav, (folder / "out" / "x.mp3").string()), std::runtime_error);
    EXPECT_TRUE(outputFiles().empty());
}

// The flag flips after 150 ms while the script sleeps 30 s. Returning within 10 s shows the
// process was killed rather than waited for. The empty folder shows the "x" it wrote was removed.
TEST_F(EncoderProcess, CancelKillsTheEncoderAndRemovesItsFile)
{
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancelled = true;
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(encodeWavToMP3_256(stub("echo x > \"$7\"; sleep 30"), wav, (folder / "out" / "x.mp3").string(),
                                    &cancelled),
                 AudioExportCancelled);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(outputFiles().empty());
}

TEST_F(EncoderProcess, InstalledEncodersMake256kbpsStereoMP3)
{
    const MP3Encoder encoders[] = {{MP3Encoder::Kind::lame, "/usr/bin/lame"},
                                   {MP3Encoder::Kind::ffmpeg, "/usr/bin/ffmpeg"}};
    for (const MP3Encoder& encoder : encoders) {
        SCOPED_TRACE(encoder.program);
        // Encoders that are not installed are skipped silently.
        if (!MP3Encoder::isExecutableFile(encoder.program)) continue;
        // The space in the name exercises quoting of the target path, both in the encoder call and
        // in the ffprobe command.
        const auto target = folder / "out" / "a take.mp3";
        encodeWavToMP3_256(encoder, wav, target.string());
        int status = 0;
        const std::string probe = test::runCapture(
            "ffprobe -v error -show_entries stream=codec_name,channels,bit_rate -of default=nw=1 "
                + test::shellQuoted(target.string()),
            status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
        EXPECT_NE(probe.find("bit_rate=256000"), std::string::npos) << probe;
        EXPECT_EQ(outputFiles(), std::vector<std::string>{"a take.mp3"});
        // Removing the file keeps the next encoder's one-file check valid.
        fs::remove(target);
    }
}

} // namespace
} // namespace quillaro
