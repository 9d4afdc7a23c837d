/*
 * Declares the final ProjectInstrumentHost that hands the capture, load and unload of a track's AU
 * plugin to the MIDIManager passed with each call. shared() gives one static instance that callers
 * use in place of building their own.
 */
#pragma once

#include "model/ProjectInstrumentHost.h"

namespace quillaro {

// The hosted instruments of the sound engine itself.
class MIDIManagerInstrumentHost final : public ProjectInstrumentHost {
public:
    // Returns the same object on every call.
    static MIDIManagerInstrumentHost& shared();

    std::optional<TrackAUPluginConfig> captureAUPluginConfig(MIDIManager& midi, int trackIndex) override;
    void loadAUPlugin(MIDIManager& midi, int trackIndex, const AUPluginDescriptor& descriptor, float volume,
                      const std::optional<std::string>& savedStateBase64, const std::string& trackDisplayName,
                      LoadCompletion completion) override;
    void unloadAUPlugin(MIDIManager& midi, int trackIndex) override;
    void unloadAllAUPlugins(MIDIManager& midi) override;
};

} // namespace quillaro
