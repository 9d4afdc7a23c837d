/*
 * Checks WavWriter, which writes 16-bit little-endian stereo PCM WAV: a 44-byte header, conversion
 * of each sample to 16 bits, and for recordings a 1.33 gain, a soft clip above 0.9 and a short
 * fade to silence at the end. writeStereoFloatArraysToWav applies gain, clip and fade to whole
 * arrays. A WavWriter object instead streams frames unchanged and patches the header's sizes at
 * finish. Failed writes surface as std::system_error and unusable rates as std::invalid_argument.
 */
#include "core/AudioExportError.h"
#include "core/WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <streambuf>
#include <system_error>

using namespace quillaro;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes bytesOf(const std::ostringstream& out)
{
    const std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

int16_t sampleAt(const Bytes& file, std::size_t frame, int channel)
{
    // Each frame is four bytes: the left sample, then the right, each a little-endian int16.
    const std::size_t at = WavWriter::headerSize + frame * 4 + static_cast<std::size_t>(channel) * 2;
    return static_cast<int16_t>(file.at(at) | (file.at(at + 1) << 8));
}

uint32_t uint32At(const Bytes& file, std::size_t at)
{
    // The top byte is widened to uint32 before the shift, so moving it into bit 31 stays in
    // unsigned arithmetic.
    return file.at(at) | (file.at(at + 1) << 8) | (file.at(at + 2) << 16) | (uint32_t(file.at(at + 3)) << 24);
}

// Accepts a fixed number of bytes, then fails every write.
class FullDisk : public std::streambuf {
public:
    explicit FullDisk(std::size_t room) : room_(room) {}

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        // Accepts only as much of each write as room still allows and returns the shortened count,
        // which the ostream treats as a failed write.
        const auto taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_));
        room_ -= static_cast<std::size_t>(taken);
        return taken;
    }
    // Single characters go through the same byte budget.
    int_type overflow(int_type c) override { return xsputn(nullptr, 1) == 1 ? c : traits_type::eof(); }
    // Seeks succeed without moving anything, so only the byte budget makes writes fail.
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return pos_type(0); }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(0); }

private:
    std::size_t room_;
};

} // namespace

TEST(WavWriter, HeaderBytes)
{
    struct Case {
        uint32_t rate;
        uint32_t frames;
        Bytes bytes;
    };
    const std::vector<Case> cases{
        {44100, 0, {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                    0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0}},
        {48000, 1000, {'R', 'I', 'F', 'F', 0xC4, 0x0F, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0,
                       2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0xA0, 0x0F, 0,
                       0}},
    };
    for (const Case& c : cases) {
        // header(rate, frames) depends only on its two arguments; with zero frames the data chunk
        // is empty.
        const auto h = WavWriter::header(c.rate, c.frames);
        EXPECT_EQ(Bytes(h.begin(), h.end()), c.bytes) << c.rate;
    }
}

TEST(WavWriter, ConvertsSamplesTo16Bits)
{
    // Samples are scaled by 32767 and rounded to nearest, so 0.5 gives 16383.5 → 16384. The range
    // is symmetric (−1 → −32767), values beyond ±1 saturate, and NaN becomes 0.
    const std::vector<std::pair<float, int16_t>> cases{
        {0.0f, 0},        {1.0f, 32767},  {-1.0f, -32767}, {0.5f, 16384},
        {2.0f, 32767},    {-7.0f, -32767}, {std::nanf(""), 0},
        {std::numeric_limits<float>::infinity(), 32767},
    };
    for (const auto& [sample, pcm] : cases)
        EXPECT_EQ(WavWriter::toPCM16(sample), pcm) << sample;
}

TEST(WavWriter, RecordedSamplesGetGainAndAContinuousSoftClip)
{
    // The recorded value is 1.33 × sample, e.g. 0.5 → 0.665 and 0.676 → 0.89908. Above 0.9,
    // softClip bends it to 0.9 + 0.08·tanh((x − 0.9)/0.08), so 0.68 → 0.9044 → 0.9043953, and
    // large inputs approach 0.98.
    const std::vector<std::pair<float, double>> cases{
        {0.0f, 0.0},
        {0.5f, 0.665},
        {0.676f, 0.89908},            // just below the knee: gain only
        {0.68f, 0.9043953},           // just past it: barely bent, no step down
        {-1.0f, -0.9799966},          // 0.9 + 0.08·tanh(0.43 / 0.08)
        {100.0f, 0.98},
    };
    for (const auto& [sample, value] : cases)
        EXPECT_NEAR(WavWriter::recordedSampleValue(sample), value, 1e-6) << sample;

    // Continuous at the knee, monotonic, odd and bounded by 0.98 everywhere.
    EXPECT_NEAR(WavWriter::softClip(std::nextafter(0.9f, 1.0f)), 0.9f, 1e-6);
    float previous = WavWriter::recordedSampleValue(-4.0f);
    // Covers 80,001 samples from −4 to 4 in steps of 0.0001; exact equality with the negated
    // mirror checks that the curve is odd bit for bit.
    for (int i = -40000; i <= 40000; ++i) {
        const float sample = static_cast<float>(i) / 10000.0f;
        const float value = WavWriter::recordedSampleValue(sample);
        ASSERT_GE(value, previous) << sample;
        ASSERT_LE(std::fabs(value), 0.98f) << sample;
        ASSERT_EQ(value, -WavWriter::recordedSampleValue(-sample)) << sample;
        previous = value;
    }
}

TEST(WavWriter, FadeLengthAndGain)
{
    // These counts agree with rounding rate × 0.002 half away from zero and taking at least one
    // frame: 44100 → 88.2 → 88, 250 → 0.5 → 1, 100 → 0.2 → 0 → 1.
    EXPECT_EQ(WavWriter::fadeFrames(44100), 88u);
    EXPECT_EQ(WavWriter::fadeFrames(48000), 96u);
    EXPECT_EQ(WavWriter::fadeFrames(250), 1u); // 0.5 rounds away from zero
    EXPECT_EQ(WavWriter::fadeFrames(100), 1u); // never shorter than a frame

    struct Case {
        uint64_t frame, total, fade;
        float gain;
    };
    // The gain is (total − 1 − frame) / fade once that falls below 1, and 1 before that. Frame 912
    // of 1000 has 87 frames after it, giving 87/88. The last frame and any frame past the end get
    // 0. A recording shorter than the fade starts below full gain (frame 0 of 50 → 49/88).
    const std::vector<Case> cases{
        {0, 1000, 88, 1.0f},         {911, 1000, 88, 1.0f},   {912, 1000, 88, 87.0f / 88},
        {998, 1000, 88, 1.0f / 88},  {999, 1000, 88, 0.0f},   {0, 50, 88, 49.0f / 88},
        {49, 50, 88, 0.0f},          {0, 1, 1, 0.0f},         {5, 3, 1, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(WavWriter::fadeGain(c.frame, c.total, c.fade), c.gain) << c.frame << "/" << c.total;
}

TEST(WavWriter, WritesARecordingWithGainClipAndFade)
{
    // Longer than one 8,192-frame chunk; the right array is shorter and sets the length.
    const std::size_t n = 20000;
    // The shorter right array sets the output length, and left's extra 7 samples are dropped.
    std::vector<float> left(n + 7), right(n);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = std::sin(static_cast<float>(i) * 0.01f) * 1.2f;
    for (std::size_t i = 0; i < n; ++i)
        right[i] = 0.5f;

    std::ostringstream out;
    WavWriter::writeStereoFloatArraysToWav(left, right, 44100, out);
    const Bytes file = bytesOf(out);

    ASSERT_EQ(file.size(), WavWriter::headerSize + n * 4);
    const auto h = WavWriter::header(44100, n);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + WavWriter::headerSize), Bytes(h.begin(), h.end()));
    // The data chunk's size field sits at byte 40.
    EXPECT_EQ(uint32At(file, 40), n * 4);

    for (std::size_t p = 0; p < n; ++p) {
        // 88 is fadeFrames(44100).
        const float gain = WavWriter::fadeGain(p, n, 88);
        ASSERT_EQ(sampleAt(file, p, 0), WavWriter::toPCM16(gain * WavWriter::recordedSampleValue(left[p]))) << p;
        ASSERT_EQ(sampleAt(file, p, 1), WavWriter::toPCM16(gain * WavWriter::recordedSampleValue(0.5f))) << p;
    }
    // 0.665 × 32767 = 21790.06 → 21790.
    EXPECT_EQ(sampleAt(file, 0, 1), 21790);                // 0.665
    EXPECT_EQ(sampleAt(file, n - 1, 0), 0);
    EXPECT_EQ(sampleAt(file, n - 1, 1), 0);
}

TEST(WavWriter, ShortAndEmptyRecordings)
{
    // 50 frames at 44.1 kHz fade from the first frame.
    std::ostringstream shortOut;
    WavWriter::writeStereoFloatArraysToWav(std::vector<float>(50, 0.5f), std::vector<float>(50, -0.5f), 44100,
                                           shortOut);
    const Bytes file = bytesOf(shortOut);
    ASSERT_EQ(file.size(), WavWriter::headerSize + 200);
    // Fifty frames are fewer than the 88-frame fade, so even frame 0 is scaled by 49/88.
    EXPECT_EQ(sampleAt(file, 0, 0), WavWriter::toPCM16(0.665f * 49 / 88));
    EXPECT_EQ(sampleAt(file, 0, 1), WavWriter::toPCM16(-0.665f * 49 / 88));
    EXPECT_EQ(sampleAt(file, 49, 0), 0);

    // No frames: a valid header with empty data.
    std::ostringstream emptyOut;
    // An empty left array makes the frame count zero, whatever right holds.
    WavWriter::writeStereoFloatArraysToWav({}, std::vector<float>(10, 0.1f), 48000, emptyOut);
    const auto h = WavWriter::header(48000, 0);
    EXPECT_EQ(bytesOf(emptyOut), Bytes(h.begin(), h.end()));
}

TEST(WavWriter, StreamsPlainFramesAndPatchesTheSizes)
{
    // The offline render's use: frames go in unchanged, in pieces.
    std::ostringstream out;
    out << "prefix"; // the header is patched where the file began
    WavWriter writer(out, 44100);
    const float left[] = {0.25f, -0.25f, 1.5f};
    const float right[] = {0.0f, 1.0f, -1.0f};
    // Frames arrive in pieces of 2 and 1, and framesWritten counts across the calls.
    writer.appendFrames(left, right, 2);
    writer.appendFrames(left + 2, right + 2, 1);
    writer.finish();
    EXPECT_EQ(writer.framesWritten(), 3u);

    Bytes file = bytesOf(out);
    ASSERT_EQ(file.size(), 6 + WavWriter::headerSize + 12);
    file.erase(file.begin(), file.begin() + 6);
    const auto h = WavWriter::header(44100, 3);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + WavWriter::headerSize), Bytes(h.begin(), h.end()));
    // No gain, clip or fade is applied here: 0.25 → 8192, 1.5 saturates to 32767, and −1 → −32767.
    const std::vector<int16_t> expected{8192, 0, -8192, 32767, 32767, -32767};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sampleAt(file, i / 2, static_cast<int>(i % 2)), expected[i]) << i;
}

TEST(WavWriter, ReportsWriteFailuresAndBadRates)
{
    // Room 0 fails on the header, 44 fails right after it, and 44 + 4 × 9000 fails after 9000
    // frames, past the first 8,192-frame chunk.
    for (std::size_t room : {std::size_t{0}, std::size_t{44}, std::size_t{44 + 4 * 9000}}) {
        FullDisk disk(room);
        std::ostream out(&disk);
        EXPECT_THROW(WavWriter::writeStereoFloatArraysToWav(std::vector<float>(20000, 0.1f),
                                                            std::vector<float>(20000, 0.1f), 44100, out),
                     std::system_error)
            << room;
    }
    // The constructor refuses zero, negative, fractional, NaN and too-large rates.
    for (double rate : {0.0, -44100.0, 44100.5, std::nan(""), 1e12, 1073741824.0}) {
        std::ostringstream out;
        EXPECT_THROW(WavWriter(out, rate), std::invalid_argument) << rate;
    }
}
