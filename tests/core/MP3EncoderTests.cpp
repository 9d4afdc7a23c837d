/*
 * Tests MP3Encoder's search for a lame or ffmpeg program, its executable-file check, the argument
 * lists it builds, its failure message, and a real encode by any encoder found at a fixed install
 * path. The search-order cases pass findMP3Encoder a predicate backed by a plain set of paths, so
 * only the search order decides the result and the disk is never touched. The later tests build
 * real files in a TempFolder, run real processes through test::runCapture and check the output
 * with ffprobe. A test that needs a missing tool skips itself rather than failing.
 */
#include "core/MP3Encoder.h"
#include "core/TempFolder.h"
#include "core/TestProcess.h"
#include "core/WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

using namespace quillaro;
using Kind = MP3Encoder::Kind;

namespace {

// Reports a path as executable only when it is in the given set, so each case is fully described
// by that set, the application folder and PATH.
std::optional<MP3Encoder> findAmong(const std::set<std::string>& executables, const std::string& appDir = "/opt/app",
                                    std::string_view path = "")
{
    return MP3Encoder::findMP3Encoder(appDir, path,
                                      [&](const std::string& p) { return executables.count(p) > 0; });
}

// Creates any missing parent folders, writes the text and sets the permissions. The file is owner
// read-write-execute when executable, else only read-write, so a file that exists but lacks the
// execute bit can be made.
void makeFile(const std::filesystem::path& path, const std::string& text, bool executable)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    std::filesystem::permissions(path,
                                 executable ? std::filesystem::perms::owner_all
                                            : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

} // namespace

TEST(MP3Encoder, SearchOrder)
{
    struct Case {
        std::set<std::string> executables;
        std::string path;
        // Empty when no encoder may be found, else the expected kind and program path.
        std::optional<std::pair<Kind, std::string>> found;
    };
    // Read together, the cases give the order: the application's bin/lame, /usr/bin/lame,
    // /usr/local/bin/lame, /usr/bin/ffmpeg, /usr/local/bin/ffmpeg, then PATH. A lame anywhere in
    // that list wins over every ffmpeg before PATH is reached.
    const std::vector<Case> cases{
        {{}, "", std::nullopt},
        {{"/opt/app/bin/lame", "/usr/bin/lame", "/usr/bin/ffmpeg"}, "", {{Kind::lame, "/opt/app/bin/lame"}}},
        {{"/usr/local/bin/lame", "/usr/bin/lame"}, "", {{Kind::lame, "/usr/bin/lame"}}},
        {{"/usr/local/bin/lame", "/usr/bin/ffmpeg"}, "", {{Kind::lame, "/usr/local/bin/lame"}}},
        {{"/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"}, "", {{Kind::ffmpeg, "/usr/bin/ffmpeg"}}},
        {{"/usr/local/bin/ffmpeg", "/home/u/bin/lame"}, "/home/u/bin", {{Kind::ffmpeg, "/usr/local/bin/ffmpeg"}}},
        // PATH comes last, lame in any of its folders before ffmpeg.
        {{"/a/ffmpeg", "/b/lame"}, "/a:/b", {{Kind::lame, "/b/lame"}}},
        {{"/a/ffmpeg", "/b/ffmpeg"}, "/b:/a", {{Kind::ffmpeg, "/b/ffmpeg"}}},
        // Relative and empty PATH entries are not searched.
        {{"bin/lame", "./lame", "/lame"}, "bin::.:", std::nullopt},
        {{"/x/lame"}, "/y:/x", {{Kind::lame, "/x/lame"}}},
    };
    for (const Case& c : cases) {
        const auto encoder = findAmong(c.executables, "/opt/app", c.path);
        // Asserting on presence first keeps the dereferences below from touching an empty result;
        // streaming the PATH names the failing case.
        ASSERT_EQ(encoder.has_value(), c.found.has_value()) << c.path;
        if (encoder) {
            EXPECT_EQ(encoder->kind, c.found->first);
            EXPECT_EQ(encoder->program, c.found->second);
        }
    }
    // Without an application folder its lame is not looked for.
    EXPECT_FALSE(findAmong({"/bin/lame"}, ""));
}

TEST(MP3Encoder, CandidatesMustBeExecutableFiles)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.valid());
    const auto app = folder / "app";
    // The file exists but lacks the execute bit, so the application's lame must be passed over.
    makeFile(app / "bin" / "lame", "#!/bin/sh\n", false); // not executable
    // A folder named lame has an execute bit but is not a file.
    std::filesystem::create_directories(folder / "dir" / "lame");  // a folder
    makeFile(folder / "real" / "ffmpeg", "#!/bin/sh\n", true);
    std::filesystem::create_directories(folder / "link");
    std::filesystem::create_symlink(folder / "real" / "ffmpeg", folder / "link" / "lame");

    EXPECT_FALSE(MP3Encoder::isExecutableFile(app / "bin" / "lame"));
    EXPECT_FALSE(MP3Encoder::isExecutableFile(folder / "dir" / "lame"));
    EXPECT_FALSE(MP3Encoder::isExecutableFile(folder / "missing"));
    EXPECT_TRUE(MP3Encoder::isExecutableFile(folder / "real" / "ffmpeg"));
    EXPECT_TRUE(MP3Encoder::isExecutableFile(folder / "link" / "lame"));

    // The folder entry comes first in PATH, so finding link/lame shows the folder was skipped and
    // the search went on.
    const std::string path = (folder / "dir").string() + ":" + (folder / "link").string();
    // rfind with position 0 tests for a "/usr/" prefix.
    auto found = MP3Encoder::findMP3Encoder(app, path, [](const std::string& p) {
        // Keep the machine's own encoders out of this case.
        return p.rfind("/usr/", 0) != 0 && MP3Encoder::isExecutableFile(p);
    });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, Kind::lame);
    EXPECT_EQ(found->program, (folder / "link" / "lame").string());
}

TEST(MP3Encoder, CommandLines)
{
    const MP3Encoder lame{Kind::lame, "/usr/bin/lame"};
    const MP3Encoder ffmpeg{Kind::ffmpeg, "/usr/bin/ffmpeg"};
    // Arguments form an argument list, not a shell string, so a path with a space or non-ASCII
    // letters stays one element. Lame gets its bitrate, quality and quiet options before the input
    // and output.
    EXPECT_EQ(lame.arguments("/tmp/q/a b.wav", "/home/u/曲.mp3"),
              (std::vector<std::string>{"-b", "256", "-q", "2", "--silent", "/tmp/q/a b.wav", "/home/u/曲.mp3"}));
    // -y lets ffmpeg overwrite an existing output. Absolute paths pass unchanged, while "-in.wav"
    // becomes "./-in.wav" and "pipe:1" becomes "./pipe:1".
    EXPECT_EQ(ffmpeg.arguments("/tmp/q/in.wav", "/home/u/out.mp3"),
              (std::vector<std::string>{"-y", "-i", "/tmp/q/in.wav", "-codec:a", "libmp3lame", "-b:a", "256k",
                                        "-f", "mp3", "/home/u/out.mp3"}));
    // A relative path cannot pass for an option or an ffmpeg protocol.
    EXPECT_EQ(ffmpeg.arguments("-in.wav", "pipe:1"),
              (std::vector<std::string>{"-y", "-i", "./-in.wav", "-codec:a", "libmp3lame", "-b:a", "256k",
                                        "-f", "mp3", "./pipe:1"}));
}

TEST(MP3Encoder, FailureMessage)
{
    const std::string prefix = "MP3エンコードに失敗しました (code ";
    // The message is the prefix, the status, ") " and the output trimmed at both ends. Inner line
    // breaks stay, as in the 255 case, and a negative status is printed with its sign. Every case
    // whose output holds raw escaped bytes expects only the prefix.
    const std::vector<std::tuple<int, std::string, std::string>> cases{
        {1, "Could not open input.\n", prefix + "1) Could not open input."},
        {2, " \t\r\n", prefix + "2) "},
        {255, "\n  行1\n行2 \r\n", prefix + "255) 行1\n行2"},
        {1, "bad \xFF byte", prefix + "1) "},
        {1, "cut \xE3\x82", prefix + "1) "},
        {1, "\xED\xA0\x80 surrogate", prefix + "1) "},
        {-3, "", prefix + "-3) "},
    };
    for (const auto& [status, output, message] : cases)
        EXPECT_EQ(MP3Encoder::failureMessage(status, output), message) << output;
}

// The command lines work with the encoders installed here and make a
// 256 kbps stereo MP3 from a file of the WAV writer.
TEST(MP3Encoder, InstalledEncodersMake256kStereoMp3)
{
    // runCapture sets status to the shell's exit code, which is non-zero when ffprobe cannot be
    // run.
    int status = 0;
    test::runCapture("ffprobe -version >/dev/null 2>&1", status);
    if (status != 0)
        GTEST_SKIP() << "ffprobe is not installed";
    test::TempFolder folder;
    ASSERT_TRUE(folder.valid());
    const auto wav = folder / "in.wav";
    {
        // One second of 44100 Hz audio with a different sine on each channel, at 0.4 amplitude to
        // stay below full scale.
        std::vector<float> left(44100), right(44100);
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = 0.4f * std::sin(static_cast<float>(i) * 0.0627f);
            right[i] = 0.4f * std::sin(static_cast<float>(i) * 0.0314f);
        }
        // The inner block closes the stream, so the WAV is complete on disk before an encoder
        // reads it.
        std::ofstream out(wav, std::ios::binary);
        WavWriter::writeStereoFloatArraysToWav(left, right, 44100, out);
    }
    int tried = 0;
    // Only these two fixed paths are tried, not the search, so the test runs exactly the programs
    // it names.
    for (const MP3Encoder& encoder : {MP3Encoder{Kind::lame, "/usr/bin/lame"}, MP3Encoder{Kind::ffmpeg, "/usr/bin/ffmpeg"}}) {
        if (!MP3Encoder::isExecutableFile(encoder.program))
            continue;
        ++tried;
        const auto mp3 = folder / (encoder.kind == Kind::lame ? "lame.mp3" : "ffmpeg.mp3");
        std::string command = test::shellQuoted(encoder.program);
        for (const std::string& argument : encoder.arguments(wav, mp3))
            command += " " + test::shellQuoted(argument);
        // Stdin comes from /dev/null so an encoder cannot wait for input, and stderr is merged
        // into the log shown when it fails.
        const std::string log = test::runCapture(command + " 2>&1 </dev/null", status);
        ASSERT_EQ(status, 0) << command << "\n" << log;
        // ffprobe prints one key=value line per requested field of the first audio stream, which
        // the checks below find as substrings.
        const std::string probe = test::runCapture(
            "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,channels,bit_rate,sample_rate "
            "-of default=noprint_wrappers=1 " + test::shellQuoted(mp3),
            status);
        ASSERT_EQ(status, 0) << probe;
        EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
        EXPECT_NE(probe.find("bit_rate=256000"), std::string::npos) << probe;
        EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    }
    // The skip comes only after the loop, so an installed encoder is always checked even when the
    // other is missing.
    if (tried == 0)
        GTEST_SKIP() << "no encoder is installed";
}
