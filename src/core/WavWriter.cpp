/*
 * Writes 16-bit stereo PCM WAV data to one of two targets. A seekable std::ostream first gets a
 * header with zero sizes, and finish() rewrites it. A byte sink gets the final header up front and
 * must then receive exactly the announced number of frames. appendFrames converts float samples
 * chunk by chunk into an interleaved little-endian buffer and passes it through writeOrThrow,
 * which picks the stream or the sink. writeStereoFloatArraysToWav takes a recording through gain,
 * soft clip, an optional limiter and a closing fade before appending it.
 */
#include "core/WavWriter.h"

#include "core/AudioExportError.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>
#include <stdexcept>
#include <system_error>

namespace quillaro {

namespace {

void putUInt16LE(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void putUInt32LE(uint8_t* p, uint32_t value)
{
    putUInt16LE(p, static_cast<uint16_t>(value));
    putUInt16LE(p + 2, static_cast<uint16_t>(value >> 16));
}

// The negated test also rejects NaN, because every comparison with NaN is false; 0.5 fails the
// lower bound and 44100.5 fails the whole-number test. UINT32_MAX / 4 is integer division, so the
// largest accepted rate is 1073741823.
uint32_t checkedSampleRate(double sampleRate)
{
    // The header holds the byte rate, four times the sample rate, in 32 bits.
    if (!(sampleRate >= 1.0 && sampleRate <= UINT32_MAX / 4) || sampleRate != std::floor(sampleRate))
        throw std::invalid_argument("WAV sample rate must be a positive whole number");
    return static_cast<uint32_t>(sampleRate);
}

[[noreturn]] void throwWriteError()
{
    // Callers clear errno before each stream call, so a failure that sets no errno still reports
    // EIO.
    throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "WAV write failed");
}

constexpr double gain = 1.33;
constexpr double clipThreshold = 0.9;
constexpr double clipKnee = 0.08;

} // namespace

std::array<uint8_t, WavWriter::headerSize> WavWriter::header(uint32_t sampleRate, uint32_t frames)
{
    constexpr uint16_t channels = 2;
    constexpr uint16_t bitsPerSample = 16;
    constexpr uint16_t blockAlign = channels * bitsPerSample / 8;
    // Four bytes per frame. The writers keep frames at or below maxFrames, so this value and the
    // RIFF size below stay within 32 bits.
    const uint32_t dataBytes = frames * blockAlign;

    std::array<uint8_t, headerSize> h{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                      'f', 'm', 't', ' ', 0, 0, 0, 0};
    // The RIFF size counts everything after its own first 8 bytes: the 36 remaining header bytes
    // plus the data.
    putUInt32LE(&h[4], static_cast<uint32_t>(headerSize - 8) + dataBytes);
    putUInt32LE(&h[16], 16);
    putUInt16LE(&h[20], 1); // integer PCM
    putUInt16LE(&h[22], channels);
    putUInt32LE(&h[24], sampleRate);
    putUInt32LE(&h[28], sampleRate * blockAlign);
    putUInt16LE(&h[32], blockAlign);
    putUInt16LE(&h[34], bitsPerSample);
    h[36] = 'd';
    h[37] = 'a';
    h[38] = 't';
    h[39] = 'a';
    putUInt32LE(&h[40], dataBytes);
    return h;
}

int16_t WavWriter::toPCM16(float sample)
{
    if (std::isnan(sample))
        return 0;
    const float clamped = std::clamp(sample, -1.0f, 1.0f);
    // 1.0 gives 32767 and -1.0 gives -32767; 0.5 gives 16383.5, which lrint rounds to 16384 in the
    // default round-to-nearest-even mode.
    return static_cast<int16_t>(std::lrint(static_cast<double>(clamped) * 32767.0));
}

uint64_t WavWriter::fadeFrames(double sampleRate)
{
    // At 48000 Hz this is 96 frames; at 44100 Hz, 88.2 rounds to 88. Very low rates still get one
    // frame.
    return static_cast<uint64_t>(std::max(std::round(sampleRate * 0.002), 1.0));
}

float WavWriter::fadeGain(uint64_t frame, uint64_t totalFrames, uint64_t fadeFrames)
{
    // Example with totalFrames 10 and fadeFrames 4: frames 0 to 5 keep gain 1, frame 6 gets 3/4,
    // frame 8 gets 1/4 and frame 9 is silent. A file shorter than the fade has fadeStart 0, so its
    // ramp starts part of the way down.
    const uint64_t fadeStart = totalFrames > fadeFrames ? totalFrames - fadeFrames : 0;
    if (frame < fadeStart)
        return 1.0f;
    if (frame + 1 >= totalFrames)
        return 0.0f;
    return static_cast<float>(static_cast<double>(totalFrames - 1 - frame) / static_cast<double>(fadeFrames));
}

float WavWriter::softClip(float y)
{
    const double magnitude = std::fabs(static_cast<double>(y));
    // The negated comparison lets NaN pass through unchanged, and toPCM16 later turns it into
    // silence. At the threshold tanh(0) is 0, so the curve has no step.
    if (!(magnitude > clipThreshold))
        return y;
    // Example: magnitude 1.0 gives 0.9 + 0.08 * tanh(1.25), about 0.968.
    const double bent = clipThreshold + clipKnee * std::tanh((magnitude - clipThreshold) / clipKnee);
    return static_cast<float>(std::copysign(bent, static_cast<double>(y)));
}

float WavWriter::recordedSampleValue(float sample)
{
    return softClip(static_cast<float>(static_cast<double>(sample) * gain));
}

WavWriter::WavWriter(std::ostream& out, double sampleRate)
    : out_(&out), sampleRate_(checkedSampleRate(sampleRate))
{
    // Remembered so that finish() rewrites the header where it was first written, even when the
    // stream did not start at position 0.
    start_ = out_->tellp();
    const auto h = header(sampleRate_, 0);
    writeOrThrow(h.data(), h.size());
}

WavWriter::WavWriter(ByteSink sink, double sampleRate, uint64_t totalFrames)
    : sink_(std::move(sink)), announcedFrames_(totalFrames), sampleRate_(checkedSampleRate(sampleRate))
{
    // This check runs after the member initializers, so an invalid sample rate is reported before
    // an excessive length.
    if (totalFrames > maxFrames)
        throw std::length_error("曲が長すぎてWAVファイルに収まりません");
    const auto h = header(sampleRate_, static_cast<uint32_t>(totalFrames));
    writeOrThrow(h.data(), h.size());
}

void WavWriter::writeOrThrow(const void* data, std::size_t bytes)
{
    if (!out_) {
        sink_(static_cast<const uint8_t*>(data), bytes);
        return;
    }
    errno = 0;
    out_->write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    if (!*out_)
        throwWriteError();
}

void WavWriter::appendFrames(const float* left, const float* right, std::size_t frames)
{
    // Written as a subtraction so that frames_ + frames cannot overflow. frames_ never passes the
    // limit, so the right-hand side never wraps.
    if (frames > (out_ ? maxFrames : announcedFrames_) - frames_)
        throw std::length_error("曲が長すぎてWAVファイルに収まりません");
    // Four bytes per frame, sized for at most one chunk and reused for every chunk.
    pcm_.resize(std::min(frames, chunkFrames) * 4);
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(frames - done, chunkFrames);
        uint8_t* p = pcm_.data();
        for (std::size_t i = 0; i < n; ++i, p += 4) {
            // Left and right samples alternate; each signed sample is stored through its unsigned
            // bit pattern.
            putUInt16LE(p, static_cast<uint16_t>(toPCM16(left[done + i])));
            putUInt16LE(p + 2, static_cast<uint16_t>(toPCM16(right[done + i])));
        }
        writeOrThrow(pcm_.data(), n * 4);
        done += n;
    }
    frames_ += frames;
}

void WavWriter::finish()
{
    // A sink cannot seek, so its header already holds the final sizes; only the frame count is
    // checked here.
    if (!out_) {
        if (frames_ != announcedFrames_)
            throw std::logic_error("WAV stream shorter than its header");
        return;
    }
    const auto h = header(sampleRate_, static_cast<uint32_t>(frames_));
    // The end position is taken before seeking back, so that the stream can be returned to the end
    // of the data afterwards.
    const auto end = out_->tellp();
    errno = 0;
    out_->seekp(start_);
    if (!*out_)
        throwWriteError();
    writeOrThrow(h.data(), h.size());
    out_->seekp(end);
    out_->flush();
    if (!*out_)
        throwWriteError();
}

void WavWriter::writeStereoFloatArraysToWav(const std::vector<float>& left, const std::vector<float>& right,
                                            double sampleRate, std::ostream& out, const ChunkLimiter& limit)
{
    WavWriter writer(out, sampleRate);
    const uint64_t n = std::min(left.size(), right.size());
    const uint64_t fade = fadeFrames(sampleRate);

    std::vector<float> chunkLeft, chunkRight;
    try {
        chunkLeft.resize(chunkFrames);
        chunkRight.resize(chunkFrames);
    } catch (const std::bad_alloc&) {
        throw AudioExportError(-4, "WAVバッファ確保に失敗しました", "the WAV buffer could not be allocated");
    }
    // Example: n = 20000 gives chunks of 8192, 8192 and 3616 frames.
    for (uint64_t start = 0; start < n; start += chunkFrames) {
        const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(n - start, chunkFrames));
        for (std::size_t i = 0; i < count; ++i) {
            chunkLeft[i] = recordedSampleValue(left[start + i]);
            chunkRight[i] = recordedSampleValue(right[start + i]);
        }
        // The limiter sees samples after gain and soft clip, and the fade is applied last, so the
        // ending still reaches silence after limiting.
        if (limit)
            limit(chunkLeft.data(), chunkRight.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            // The fade uses the frame's position in the whole recording, not its position in the
            // chunk.
            const float g = fadeGain(start + i, n, fade);
            chunkLeft[i] *= g;
            chunkRight[i] *= g;
        }
        writer.appendFrames(chunkLeft.data(), chunkRight.data(), count);
    }
    writer.finish();
}

} // namespace quillaro
