#pragma once

// Renders an export plan faster than real time through private General MIDI
// samplers (one per active track) and a peak limiter, pulled offline from an
// audio graph of its own, into a 44.1 kHz 16-bit stereo WAV file.

#include "core/ExportPlan.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace quillaro {

struct OfflineRenderOptions {
    static constexpr double kSampleRate = 44100.0;
    static constexpr uint32_t kChunkFrames = 512;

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

// Writes the WAV file at `wavPath`. Throws std::system_error when the file
// cannot be written, AudioExportError -1 when the render buffers cannot be
// made, AudioExportCancelled when cancelled. The file may remain after a
// failure; the caller deletes it.
void renderOfflineDLS(const ExportPlan& plan, const std::string& wavPath, const OfflineRenderOptions& options = {});

} // namespace quillaro
