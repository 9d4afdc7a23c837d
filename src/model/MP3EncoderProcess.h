#pragma once

#include "core/MP3Encoder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quillaro {

// Runs `encoder` to turn the WAV at `wavPath` into a 256 kbps MP3 at
// `mp3Path`, waiting for it to end. The encoder writes the MP3 into memory;
// only once it succeeded is the MP3 written to the target with AtomicFile, so
// a failed or cancelled encoding, or a write that fails on a full disk, leaves
// any earlier file untouched. The encoder's error output is read while it runs
// and its end kept for the message.
//
// Throws AudioExportError with the exit status and MP3Encoder::failureMessage
// when the encoder fails, and with -1 when it cannot be started or the file
// cannot be put in place, AudioExportCancelled when `cancelled` is set
// while it runs (the encoder is killed).
void encodeWavToMP3_256(const MP3Encoder& encoder, const std::string& wavPath, const std::string& mp3Path,
                        const std::atomic<bool>* cancelled = nullptr);

// The same encoding fed while the WAV is being made: the encoder reads it from
// its standard input. The object belongs to the thread that made it. Ending it
// without finish() kills the encoder and leaves the target untouched.
class MP3EncoderStream {
public:
    // Starts the encoder; throws AudioExportError when it cannot start.
    MP3EncoderStream(const MP3Encoder& encoder, const std::string& mp3Path,
                     const std::atomic<bool>* cancelled = nullptr);
    ~MP3EncoderStream();
    MP3EncoderStream(const MP3EncoderStream&) = delete;
    MP3EncoderStream& operator=(const MP3EncoderStream&) = delete;

    // Hands the encoder more of the WAV. Returns at once while the encoder
    // keeps up (or has ended: finish() then reports it); waits while it lags
    // far behind. Throws AudioExportCancelled when cancelled.
    void write(const uint8_t* data, std::size_t bytes);
    // Ends the input, waits for the encoder and puts the MP3 in place. Throws
    // as encodeWavToMP3_256.
    void finish();

private:
    class Run;
    std::unique_ptr<Run> run_;
};

} // namespace quillaro
