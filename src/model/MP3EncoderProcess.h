#pragma once

#include "core/MP3Encoder.h"

#include <atomic>
#include <string>

namespace quillaro {

// Runs `encoder` to turn the WAV at `wavPath` into a 256 kbps MP3 at
// `mp3Path`, waiting for it to end. The encoder writes a new file beside the
// target, which replaces the target only once the encoder succeeded, so a
// failed or cancelled encoding leaves any earlier file untouched. The
// encoder's error output is read while it runs and its end kept for the
// message.
//
// Throws AudioExportError with the exit status and MP3Encoder::failureMessage
// when the encoder fails, std::runtime_error when it cannot be started or the
// file cannot be put in place, AudioExportCancelled when `cancelled` is set
// while it runs (the encoder is killed).
void encodeWavToMP3_256(const MP3Encoder& encoder, const std::string& wavPath, const std::string& mp3Path,
                        const std::atomic<bool>* cancelled = nullptr);

} // namespace quillaro
