#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace quillaro {

// Streams 16-bit little-endian stereo PCM into a WAV file. Samples arrive as
// two plain float channels. On a stream the header's sizes are filled in by
// finish(), so the stream must be seekable (a file or a string stream); a
// byte sink (a pipe) gets the final header first and never seeks.
class WavWriter {
public:
    static constexpr std::size_t headerSize = 44;
    static constexpr std::size_t chunkFrames = 8192;
    // Longest file whose sizes fit the header's 32-bit fields.
    static constexpr uint64_t maxFrames = (UINT32_MAX - (headerSize - 8)) / 4;

    // Writes the header for an empty file; throws std::invalid_argument for a
    // sample rate that is not a whole number from 1 to 2^30 - 1.
    WavWriter(std::ostream& out, double sampleRate);
    // Bytes in order; the sink throws when it cannot take them.
    using ByteSink = std::function<void(const uint8_t* data, std::size_t bytes)>;
    // A file of exactly `totalFrames` frames; also throws std::length_error
    // past maxFrames.
    WavWriter(ByteSink sink, double sampleRate, uint64_t totalFrames);

    // Appends frames, converting every sample to 16 bits. Throws
    // std::system_error when the stream fails, std::length_error past maxFrames.
    void appendFrames(const float* left, const float* right, std::size_t frames);
    // Fills in the header's sizes and flushes; throws std::system_error on
    // failure, std::logic_error when a sink got fewer frames than announced.
    void finish();

    uint64_t framesWritten() const { return frames_; }

    static std::array<uint8_t, headerSize> header(uint32_t sampleRate, uint32_t frames);
    // Clamped to ±1 and scaled by 32767; NaN is silence.
    static int16_t toPCM16(float sample);

    // Length of the closing fade: 2 ms at the rate, at least one frame.
    static uint64_t fadeFrames(double sampleRate);
    // Gain of a frame in a file of totalFrames frames whose last fadeFrames fade
    // linearly to a silent last frame.
    static float fadeGain(uint64_t frame, uint64_t totalFrames, uint64_t fadeFrames);

    // Continuous soft clip: above 0.9 the magnitude bends towards 0.98.
    static float softClip(float y);
    // A recorded sample as written: gain 1.33, then the soft clip.
    static float recordedSampleValue(float sample);

    // Processes a chunk of samples in place, in order (a peak limiter).
    using ChunkLimiter = std::function<void(float* left, float* right, std::size_t frames)>;
    // Writes a real-time recording (the shorter array's length) as a WAV with
    // gain, soft clip, `limit` (when given) and the closing fade. Throws as
    // appendFrames and finish, AudioExportError -4 when the chunk buffer
    // cannot be made.
    static void writeStereoFloatArraysToWav(const std::vector<float>& left, const std::vector<float>& right,
                                            double sampleRate, std::ostream& out, const ChunkLimiter& limit = {});

private:
    void writeOrThrow(const void* data, std::size_t bytes);

    std::ostream* out_ = nullptr;
    ByteSink sink_;
    uint64_t announcedFrames_ = 0;
    std::ostream::pos_type start_;
    uint32_t sampleRate_;
    uint64_t frames_ = 0;
    std::vector<uint8_t> pcm_;
};

} // namespace quillaro
