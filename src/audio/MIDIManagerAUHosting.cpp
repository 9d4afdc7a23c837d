// MIDIManager: the hosted instruments of the tracks (catalogue, load and
// unload, state capture, editor windows).

#include "audio/MIDIManager.h"

#include "audio/HostedInstrument.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <future>
#include <thread>

namespace quillaro {

namespace {

// Control-change numbers, sent with status 0xB0 in unloadAUPluginNow, that ask an instrument to
// end all notes (123) and cut all sound (120).
constexpr std::uint8_t kAllNotesOff = 123;
constexpr std::uint8_t kAllSoundOff = 120;

// Valid indices are 0 to kTrackCount - 1; negative indices fail too.
bool validTrack(int trackIndex) { return trackIndex >= 0 && trackIndex < MIDIManager::kTrackCount; }

// A hosted instrument's volume: at most 1, below 0 is 0, not a number is 1.
float hostedVolume(float volume)
{
    // NaN needs its own check because std::clamp compares with < and every comparison with NaN is
    // false, so NaN would pass through unchanged. Examples: 1.5 gives 1, -0.2 gives 0.
    if (std::isnan(volume)) return 1.0f;
    return std::clamp(volume, 0.0f, 1.0f);
}

// The output wiring of an instrument with `outputs` audio outputs.
const char* strategyFor(int outputs)
{
    // Examples: 4 outputs gives "multiBusStereo", 1 gives "bus0Stereo", and 0 or a negative count
    // gives "bus0Native". The result is only written to the log.
    if (outputs >= 2) return "multiBusStereo";
    if (outputs == 1) return "bus0Stereo";
    return "bus0Native";
}

} // namespace

// Discovery runs on a new std::thread kept in catalogueScans_. The result goes back to the main
// queue, where the weak lifetime_ handle drops it if the manager is gone. The completion gets the
// number of plugins found.
void MIDIManager::refreshAvailableAUPlugins(std::function<void(int)> completion)
{
    std::weak_ptr<MIDIManager*> alive = lifetime_;
    // The lock guards catalogueScans_ against a concurrent swap in waitForCatalogueScans.
    std::lock_guard lock(catalogueScansLock_);
    catalogueScans_.emplace_back([this, alive, completion = std::move(completion)] {
        auto plugins = AUPluginHostHelper::shared().discoverInstrumentPlugins();
        MainQueue::post([this, alive, completion, plugins = std::move(plugins)]() mutable {
            if (!alive.lock()) return;
            const int count = static_cast<int>(plugins.size());
            availableAUPlugins.set(std::move(plugins));
            if (completion) completion(count);
        });
    });
}

void MIDIManager::waitForCatalogueScans()
{
    // The threads are taken out under the lock and joined outside it, so a refresh started
    // meanwhile is not blocked. Its thread is not joined by this call.
    std::vector<std::thread> scans;
    {
        std::lock_guard lock(catalogueScansLock_);
        scans.swap(catalogueScans_);
    }
    for (auto& scan : scans)
        if (scan.joinable()) scan.join();
}

std::shared_ptr<InstrumentEngine> MIDIManager::activeAUEngine(int trackIndex) const
{
    // Gives null for an out-of-range track or when hasActiveAUPlugin reports no instrument.
    if (!validTrack(trackIndex) || !hasActiveAUPlugin(trackIndex)) return nullptr;
    return trackAUEngines_[trackIndex];
}

std::shared_ptr<AUEditorWindow> MIDIManager::trackAUWindow(int trackIndex) const
{
    const auto it = trackAUWindows_.find(trackIndex);
    return it == trackAUWindows_.end() ? nullptr : it->second;
}

void MIDIManager::setActiveTrackAUDescriptor(int trackIndex, std::optional<AUPluginDescriptor> descriptor)
{
    activeTrackAUDescriptors.mutate([&](auto& list) {
        // An index past the list is ignored. A negative index converts to a huge size_t, so it is
        // ignored too.
        if (static_cast<std::size_t>(trackIndex) < list.size()) list[trackIndex] = std::move(descriptor);
    });
}

void MIDIManager::closeTrackAUWindow(int trackIndex)
{
    const auto it = trackAUWindows_.find(trackIndex);
    if (it == trackAUWindows_.end()) return;
    // The window is moved out and its map entry erased before close() runs, so the map no longer
    // holds it during close.
    auto window = std::move(it->second);
    trackAUWindows_.erase(it);
    if (window) window->close();
}

std::shared_ptr<MIDIInstrumentUnit> MIDIManager::detachTrackAU(int trackIndex)
{
    // Gives the unit that was attached, or null. The slot is cleared under auLock, the same lock
    // installTrackAU holds when it stores a unit.
    auto unit = currentTrackAUUnit(trackIndex);
    {
        std::lock_guard lock(auLock);
        trackAUUnits_[trackIndex].reset();
    }
    return unit;
}

void MIDIManager::loadAUPlugin(int trackIndex, const AUPluginDescriptor& descriptor, float volume,
                               const std::optional<std::string>& savedStateBase64, bool openUIAfterLoad,
                               const std::optional<std::string>& trackDisplayName, LoadCompletion completion)
{
    // Outside the track range the completion is called at once with failure, and nothing is
    // touched.
    if (!validTrack(trackIndex)) {
        if (completion) completion(false, "無効なトラック番号です");
        return;
    }
    auto& helper = AUPluginHostHelper::shared();
    // If the plugin is not installed, the track's current instrument is unloaded and the failure
    // is reported later through postToMain.
    if (!helper.isPluginInstalled(descriptor)) {
        unloadAUPlugin(trackIndex);
        postToMain([descriptor, completion] {
            if (completion)
                completion(false, "LV2音源「" + descriptor.name + "」はこのコンピュータに未インストールのため内蔵音源を使用します");
        });
        return;
    }
    // The token names this load. Any later load, unload or rate rebuild replaces it, and
    // completeAUPluginLoad and the delayed UI open then drop their stale results.
    const Uuid token = Uuid::random();
    auto mark = [this, trackIndex, token] {
        trackAULoadTokens_[trackIndex] = token;
        loadingAUTrackIndices.mutate([trackIndex](auto& set) { set.insert(trackIndex); });
    };
    // The token map and the loading set are changed on the main thread. Called from another
    // thread, this blocks until the main thread has run mark, so the token is in place before
    // instantiation starts. If the post fails, mark runs here.
    if (MainQueue::isMainThread()) {
        mark();
    } else {
        // A synchronous hop to the main thread (there is none without an
        // application object: then mark here).
        auto done = std::make_shared<std::promise<void>>();
        if (MainQueue::post([mark, done] {
                mark();
                done->set_value();
            }))
            done->get_future().wait();
        else
            mark();
    }

    AudioGraph* graph = synth_->instrumentGraph();
    // Without a graph, the instrument is created at 48000 Hz.
    const double rate = graph ? graph->sampleRate() : 48000.0;
    std::weak_ptr<MIDIManager*> alive = lifetime_;
    helper.instantiateInstrument(
        descriptor, rate,
        [this, alive, trackIndex, token, descriptor, volume, savedStateBase64, openUIAfterLoad, trackDisplayName,
         completion](AUPluginHostHelper::Instantiation result) mutable {
            MainQueue::post([this, alive, trackIndex, token, descriptor, volume, savedStateBase64,
                             openUIAfterLoad, trackDisplayName, completion,
                             result = std::move(result)]() mutable {
                // The weak handle stops the callback from touching a destroyed manager.
                if (!alive.lock()) return;
                completeAUPluginLoad(trackIndex, token, descriptor, volume, savedStateBase64, openUIAfterLoad,
                                     trackDisplayName, completion, std::move(result));
            });
        });
}

void MIDIManager::completeAUPluginLoad(int i, const Uuid& token, const AUPluginDescriptor& d, float volume,
                                       const std::optional<std::string>& savedStateBase64, bool openUIAfterLoad,
                                       const std::optional<std::string>& trackDisplayName,
                                       const LoadCompletion& completion, AUPluginHostHelper::Instantiation result)
{
    // During shutdown, and below for a superseded token, the completion is never called. A
    // superseded load also leaves the loading mark for the newer load.
    if (isShuttingDown_) return;
    const auto current = trackAULoadTokens_.find(i);
    if (current == trackAULoadTokens_.end() || current->second != token) return;
    loadingAUTrackIndices.mutate([i](auto& set) { set.erase(i); });

    auto& helper = AUPluginHostHelper::shared();
    // On failure the message goes to stdout and to the completion. The track's previous instrument
    // stays in place.
    if (auto* error = std::get_if<std::string>(&result)) {
        const std::string message = "LV2音源「" + d.name + "」の読込に失敗しました: " + *error;
        std::cout << "[MIDIManager] " << message << std::endl;
        if (completion) completion(false, message);
        return;
    }
    auto unit = std::get<std::shared_ptr<HostedInstrumentUnit>>(std::move(result));

    // The previous instrument goes.
    removeTrackAU(i);

    // State first, while the new instance does not run yet.
    const bool restored = savedStateBase64 && !savedStateBase64->empty()
                          && helper.restoreEncodedState(savedStateBase64, *unit, d.name);

    // By this point the old instrument has been removed and any saved state restored into the new
    // unit before it runs.
    const int outputs = unit->node()->audioOutputCount();
    const std::string strategy = strategyFor(outputs);
    AudioGraph* graph = synth_->instrumentGraph();
    // With no graph the new unit is dropped. The old one is already gone, so the track ends with
    // no descriptor.
    if (!graph) {
        const std::string error = "音源を鳴らすオーディオグラフがありません";
        helper.logAU("loadAUPlugin(" + d.name + "): strategy " + strategy + " failed: " + error);
        helper.logAU("loadAUPlugin(" + d.name + "): all start strategies failed: " + error);
        setActiveTrackAUDescriptor(i, std::nullopt);
        if (completion) completion(false, "LV2音源「" + d.name + "」のオーディオ起動に失敗しました: " + error);
        return;
    }
    // The volume is stored before installTrackAU, which reads it for the graph gain.
    trackAUVolumes_[i] = hostedVolume(volume);
    installTrackAU(i, unit, *graph);

    // Example: 4 outputs at 48000 Hz gives "2 ch, 48000 Hz, Float32, deinterleaved". With 0
    // outputs it gives "none".
    const std::string bus0 = outputs > 0 ? std::to_string(std::min(outputs, 2)) + " ch, "
                                               + std::to_string(static_cast<int>(graph->sampleRate()))
                                               + " Hz, Float32, deinterleaved"
                                         : "none";
    // The logged bus counts are bounded. With 0 outputs, totalOutBuses and connected are both 1.
    // With 20 outputs, connected is 16.
    helper.logAU("loadAUPlugin(" + d.name + ") track=" + std::to_string(i) + ": strategy=" + strategy
                 + ", totalOutBuses=" + std::to_string(std::max(outputs, 1))
                 + ", connected=" + std::to_string(std::clamp(outputs, 1, 16)) + ", bus0=" + bus0
                 + ", allocated=true, running=" + (graph->isRunning() ? "true" : "false")
                 + ", restoredState=" + (restored ? "true" : "false"));

    setActiveTrackAUDescriptor(i, d);

    // The editor opens 80 ms later on the Qt event loop. It opens only if no later load or unload
    // has replaced the token.
    if (openUIAfterLoad) {
        // Without a display name, track 0 is titled "Track 1".
        const std::string title = trackDisplayName.value_or("Track " + std::to_string(i + 1));
        std::weak_ptr<MIDIManager*> alive = lifetime_;
        QTimer::singleShot(80, QCoreApplication::instance(), [this, alive, i, token, title] {
            if (!alive.lock()) return;
            const auto now = trackAULoadTokens_.find(i);
            if (now != trackAULoadTokens_.end() && now->second == token) openAUPluginUI(i, title);
        });
    }
    if (completion)
        completion(true, restored ? "LV2音源「" + d.name + "」の音色設定を復元しました"
                                  : "LV2音源「" + d.name + "」を読み込みました");
}

// The order is: silence notes, close the editor, detach the unit, then stop the engine.
void MIDIManager::removeTrackAU(int i)
{
    stopTrackInternalNotes(i);
    closeTrackAUWindow(i);
    detachTrackAU(i);
    if (auto engine = std::exchange(trackAUEngines_[i], nullptr)) engine->stop();
}

void MIDIManager::installTrackAU(int i, const std::shared_ptr<HostedInstrumentUnit>& unit, AudioGraph& graph)
{
    // The engine is created and stored before the unit is published under auLock.
    graph.setPluginGain(i, trackAUVolumes_[i]);
    auto engine = std::make_shared<PluginSlotEngine>(graph, i, *unit);
    updateVolume();
    trackAUEngines_[i] = engine;
    {
        std::lock_guard lock(auLock);
        trackAUUnits_[i] = unit;
    }
}

void MIDIManager::followGraphRate()
{
    AudioGraph* graph = synth_->instrumentGraph();
    // A missing graph or a shutdown stops the whole pass.
    if (!graph || isShuttingDown_) return;
    const double rate = graph->sampleRate();
    auto& helper = AUPluginHostHelper::shared();
    const auto descriptors = activeTrackAUDescriptors.get();
    for (int i = 0; i < kTrackCount; ++i) {
        auto unit = std::dynamic_pointer_cast<HostedInstrumentUnit>(currentTrackAUUnit(i));
        // A track is skipped if it has no hosted unit, already runs at the graph rate, has no
        // descriptor, or is still loading.
        if (!unit || unit->node()->sampleRate() == rate || static_cast<std::size_t>(i) >= descriptors.size()
            || !descriptors[i] || loadingAUTrackIndices.get().count(i) > 0)
            continue;
        const AUPluginDescriptor d = *descriptors[i];
        std::cout << "[MIDIManager] LV2 instrument " << d.name << " is made again at " << rate << " Hz" << std::endl;
        // A load or an unload of the track from now on supersedes this one.
        const Uuid token = Uuid::random();
        // This token lets a later load or unload of the track cancel the rebuild.
        trackAULoadTokens_[i] = token;
        // The state is captured now, so changes made to the old instance after this point are not
        // carried over.
        const auto state = helper.captureEncodedState(*unit, d.name);
        std::weak_ptr<MIDIManager*> alive = lifetime_;
        helper.instantiateInstrument(d, rate, [this, alive, i, token, d, state](AUPluginHostHelper::Instantiation result) {
            MainQueue::post([this, alive, i, token, d, state, result = std::move(result)]() mutable {
                if (!alive.lock() || isShuttingDown_) return;
                const auto current = trackAULoadTokens_.find(i);
                if (current == trackAULoadTokens_.end() || current->second != token) return;
                // If the rebuild fails, the message goes to serverMessage and the old instrument
                // keeps playing at its old rate.
                if (auto* error = std::get_if<std::string>(&result)) {
                    serverMessage.set("LV2音源「" + d.name + "」をJACKサーバーのサンプルレートで読み込み直すのに失敗しました: "
                                      + *error);
                    return;
                }
                auto unit = std::get<std::shared_ptr<HostedInstrumentUnit>>(std::move(result));
                // The state is restored into the new unit before the old one is removed. The
                // stored track volume is reused by installTrackAU.
                AUPluginHostHelper::shared().restoreEncodedState(state, *unit, d.name);
                removeTrackAU(i);
                installTrackAU(i, unit, *synth_->instrumentGraph());
            });
        });
    }
}

void MIDIManager::unloadAUPlugin(int trackIndex)
{
    if (!validTrack(trackIndex)) return;
    // Off the main thread the unload is only posted, so this returns before the unload has
    // happened.
    if (MainQueue::isMainThread()) {
        unloadAUPluginNow(trackIndex);
        return;
    }
    postToMain([this, trackIndex] { unloadAUPluginNow(trackIndex); });
}

void MIDIManager::unloadAllAUPlugins()
{
    for (int i = 0; i < kTrackCount; ++i) unloadAUPlugin(i);
}

void MIDIManager::unloadAUPluginNow(int i)
{
    // A fresh token cancels any pending load, rate rebuild or delayed editor open for this track.
    trackAULoadTokens_[i] = Uuid::random();
    loadingAUTrackIndices.mutate([i](auto& set) { set.erase(i); });
    closeTrackAUWindow(i);
    // The all-notes-off and all-sound-off messages go only to a unit that was attached, so no
    // notes keep sounding after it is removed.
    if (auto unit = detachTrackAU(i)) {
        const auto now = MIDIClock::now();
        unit->sendMIDI(0xB0, kAllNotesOff, 0, now);
        unit->sendMIDI(0xB0, kAllSoundOff, 0, now);
    }
    if (auto engine = std::exchange(trackAUEngines_[i], nullptr)) engine->stop();
    setActiveTrackAUDescriptor(i, std::nullopt);
}

std::optional<TrackAUPluginConfig> MIDIManager::captureAUPluginConfig(int trackIndex)
{
    // Gives nullopt unless the track has both a descriptor and a unit of type
    // HostedInstrumentUnit.
    if (!validTrack(trackIndex)) return std::nullopt;
    const auto descriptors = activeTrackAUDescriptors.get();
    if (static_cast<std::size_t>(trackIndex) >= descriptors.size() || !descriptors[trackIndex]) return std::nullopt;
    auto unit = std::dynamic_pointer_cast<HostedInstrumentUnit>(currentTrackAUUnit(trackIndex));
    if (!unit) return std::nullopt;
    const auto& d = *descriptors[trackIndex];
    return TrackAUPluginConfig(d, AUPluginHostHelper::shared().captureEncodedState(*unit, d.name));
}

void MIDIManager::openAUPluginUI(int trackIndex, const std::string& trackDisplayName)
{
    if (isShuttingDown_ || !validTrack(trackIndex)) return;
    auto unit = std::dynamic_pointer_cast<HostedInstrumentUnit>(currentTrackAUUnit(trackIndex));
    if (!unit) return;
    const auto descriptors = activeTrackAUDescriptors.get();
    if (static_cast<std::size_t>(trackIndex) >= descriptors.size() || !descriptors[trackIndex]) return;
    const auto& d = *descriptors[trackIndex];
    // The title is the track name, an em dash, the plugin name and its maker in parentheses, for
    // example "Lead — Synth (Maker)".
    const std::string title = trackDisplayName + " \u2014 " + d.name + " (" + d.manufacturerName + ")";
    std::weak_ptr<MIDIManager*> alive = lifetime_;
    // The current window is passed in so the helper can reuse it. The first callback records the
    // window the helper returns. The second marks user interaction and sets a new random state
    // revision.
    AUPluginHostHelper::shared().openEditorWindow(
        unit, title, trackAUWindow(trackIndex),
        [this, alive, trackIndex](std::shared_ptr<AUEditorWindow> window) {
            if (!alive.lock() || isShuttingDown_) return;
            trackAUWindows_[trackIndex] = std::move(window);
        },
        [this, alive] {
            if (!alive.lock() || isShuttingDown_) return;
            hasInteractedWithAUUI = true;
            auStateRevision.set(Uuid::random());
        });
}

} // namespace quillaro
