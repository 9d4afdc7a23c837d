#pragma once

// What the project manager asks of the sound engine's hosted instruments:
// capture their state into a document, load a document's instruments, and
// take them out again.

#include "core/AUPluginDescriptor.h"
#include "core/TrackAUPluginConfig.h"

#include <functional>
#include <optional>
#include <string>

namespace quillaro {

class MIDIManager;

class ProjectInstrumentHost {
public:
    using LoadCompletion = std::function<void(bool success, const std::string& message)>;

    virtual ~ProjectInstrumentHost() = default;

    // The instrument loaded on the track with its freshly captured state
    // (no state when none could be had); nothing when no instrument is loaded.
    virtual std::optional<TrackAUPluginConfig> captureAUPluginConfig(MIDIManager& midi, int trackIndex) = 0;
    // Loads an instrument for the track; the completion runs later on the main
    // thread, at most once (a superseded load may never report).
    virtual void loadAUPlugin(MIDIManager& midi, int trackIndex, const AUPluginDescriptor& descriptor, float volume,
                              const std::optional<std::string>& savedStateBase64, const std::string& trackDisplayName,
                              LoadCompletion completion) = 0;
    virtual void unloadAUPlugin(MIDIManager& midi, int trackIndex) = 0;
    virtual void unloadAllAUPlugins(MIDIManager& midi) = 0;
};

} // namespace quillaro
