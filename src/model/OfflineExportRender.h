#pragma once

// Renders an export plan faster than real time through private General MIDI
// samplers (one per active track, each rendered on a thread of the pool),
// mixed in track order and passed through a peak limiter, at 44.1 kHz. The
// samplers play the process's shared SoundFont.

#include "core/ExportPlan.h"
#include "core/MP3Encoder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace quillaro {

struct OfflineRenderOptions {
    static constexpr double kSampleRate = 44100.0;
    static constexpr uint32_t kChunkFrames = 512;
    // The tracks render one segment ahead of the mix.
    static constexpr uint32_t kSegmentFrames = 16384;

    // Empty: the system's General MIDI SoundFont. A missing SoundFont leaves
    // the samplers silent; it is no error.
    std::string soundFontPath;
    // Called on the rendering thread with 4, 8, … 88 (percent) as rendering
    // passes each step.
    std::function<void(int percent)> progress;
    // Checked between chunks; when set, rendering stops with AudioExportCancelled.
    const std::atomic<bool>* cancelled = nullptr;
};

// Frames of the render: the plan's duration and tail at 44.1 kHz, rounded.
uint64_t offlineRenderFrames(const ExportPlan& plan);

// Receives the rendered frames in order, the closing fade applied, at most
// kSegmentFrames at a time. May throw to end the render.
using OfflineRenderSink = std::function<void(const float* left, const float* right, uint32_t frames)>;

// Renders the plan into `sink`. The result is the same from run to run,
// whatever the number of threads. Throws AudioExportCancelled when cancelled,
// and whatever the sink throws.
void renderOffline(const ExportPlan& plan, const OfflineRenderSink& sink, const OfflineRenderOptions& options = {});

// Writes the file at `path` through `write`. Throws AudioExportError when the
// file cannot be created or written (`write` throwing std::system_error), and
// whatever else `write` throws.
void writeFileStream(const std::string& path, const std::function<void(std::ostream&)>& write);

// Writes the WAV file at `wavPath`. Throws AudioExportError -1 when the file
// cannot be written or the render buffers cannot be made, AudioExportCancelled
// when cancelled. The file may remain after a failure; the caller deletes it.
void renderOfflineDLS(const ExportPlan& plan, const std::string& wavPath, const OfflineRenderOptions& options = {});

// Why an offline MP3 export failed.
struct OfflineExportFailure {
    bool duringEncoding = false; // else while rendering
    std::string description;
    std::string logText; // in English
};

// The offline export: the render streamed as a WAV into `encoder`, which
// encodes while the render goes on; the MP3 replaces `mp3Path` only when the
// encoder succeeded. `rendered` is called once the render is complete, while
// the encoder finishes. Returns the failure, or nothing on success; throws
// AudioExportCancelled when cancelled (the encoder is stopped).
std::optional<OfflineExportFailure> exportOfflineMP3(const ExportPlan& plan, const MP3Encoder& encoder,
                                                     const std::string& mp3Path, const OfflineRenderOptions& options,
                                                     const std::function<void()>& rendered = {});

} // namespace quillaro
