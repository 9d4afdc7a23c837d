/*
 * Implements the ProjectInstrumentHost calls by passing each one, unchanged, to the MIDIManager it
 * is given. The host keeps no state of its own, so one shared instance can serve every caller.
 */
#include "model/MIDIManagerInstrumentHost.h"

#include "audio/MIDIManager.h"

namespace quillaro {

MIDIManagerInstrumentHost& MIDIManagerInstrumentHost::shared()
{
    // This is a function-local static, so it is built on the first call, and the language makes
    // that first construction thread-safe.
    static MIDIManagerInstrumentHost instance;
    return instance;
}

std::optional<TrackAUPluginConfig> MIDIManagerInstrumentHost::captureAUPluginConfig(MIDIManager& midi,
                                                                                    int trackIndex)
{
    return midi.captureAUPluginConfig(trackIndex);
}

void MIDIManagerInstrumentHost::loadAUPlugin(MIDIManager& midi, int trackIndex, const AUPluginDescriptor& descriptor,
                                             float volume, const std::optional<std::string>& savedStateBase64,
                                             const std::string& trackDisplayName, LoadCompletion completion)
{
    // The fifth argument is always passed as false. The completion is moved on, so MIDIManager is
    // the one that calls it.
    midi.loadAUPlugin(trackIndex, descriptor, volume, savedStateBase64, false, trackDisplayName,
                      std::move(completion));
}

void MIDIManagerInstrumentHost::unloadAUPlugin(MIDIManager& midi, int trackIndex)
{
    midi.unloadAUPlugin(trackIndex);
}

void MIDIManagerInstrumentHost::unloadAllAUPlugins(MIDIManager& midi)
{
    midi.unloadAllAUPlugins();
}

} // namespace quillaro
