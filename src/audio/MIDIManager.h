#pragma once

#include "audio/AUPluginHostHelper.h"
#include "audio/FretboardStrum.h"
#include "audio/InternalSynth.h"
#include "core/AUPluginDescriptor.h"
#include "core/ChordStrummer.h"
#include "core/InternalInstrument.h"
#include "core/Published.h"
#include "core/Track.h"
#include "core/TrackAUPluginConfig.h"
#include "core/Uuid.h"
#include "platform/AUPluginCatalogue.h"
#include "platform/MIDIBackend.h"
#include "platform/SerialQueue.h"

#include <array>
#include <functional>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quillaro {

// One entry of the output picker.
struct MIDIDestinationItem {
    std::string id;
    std::string name;
    bool isVirtual = false;
    bool isAll = false;
    MIDIRef endpointRef = 0;

    friend bool operator==(const MIDIDestinationItem&, const MIDIDestinationItem&) = default;

    static const MIDIDestinationItem virtualSource1;
    static const MIDIDestinationItem virtualSource2;
    static const MIDIDestinationItem virtualSource3;
    static const MIDIDestinationItem virtualSource;
    static const MIDIDestinationItem allDestinations;
    // The five built-in items in picker order.
    static std::vector<MIDIDestinationItem> builtInItems();
};

// A sampler's instrument: bank MSB and program.
struct SamplerConfig {
    std::uint8_t bankMSB = 0;
    std::uint8_t program = 0;
    friend bool operator==(const SamplerConfig&, const SamplerConfig&) = default;
};

// The sound and MIDI output hub: MIDI client, virtual sources and output port,
// the destination list with the current choice, the routing of every note and
// the internal samplers.
//
// Threads: fields are written on the main thread. The senders may be called
// from any thread; they read the routing choice from an immutable copy that
// the main thread replaces, and `internalAudioEnabled` from an atomic mirror.
// The manager must be owned by a std::shared_ptr: the delayed note-offs of
// auditions keep it alive while they wait. Strums run on the MIDI-out queue
// and end with the shut-down or the manager.
class MIDIManager : public std::enable_shared_from_this<MIDIManager>, public ChordStrummer {
public:
    static constexpr int kTrackCount = 4;
    static constexpr const char* kDefaultDestinationId = "virtual:Quillaro Out";

    // The process-wide instance, created on first use on the main thread:
    // the system MIDI backend and the audio graph.
    static MIDIManager& shared();
    static std::shared_ptr<MIDIManager> sharedPointer();
    // Makes the process-wide instance with `make` in place of the system
    // manager, at its first use (tests that need no sound use one without the
    // audio graph). Only before that first use; false after it.
    static bool setSharedFactory(std::function<std::shared_ptr<MIDIManager>()> make);
    // A new manager on the system's outputs: the JACK backend and the audio
    // graph sharing one JACK client (the shared instance is made this way).
    // A server that does not answer the start (the client's open, its ports,
    // the internal sound's connections) within a second is not waited for:
    // the status line says so, and the ports and the internal sound come up
    // when it answers.
    static std::shared_ptr<MIDIManager> makeSystemManager(float rhythmPreviewVolume = 0.85f,
                                                          float percussionPreviewVolume = 0.85f);

    // An instance on the given parts (tests and the shared instance).
    MIDIManager(std::unique_ptr<MIDIBackend> backend, std::unique_ptr<InternalSynth> synth,
                float rhythmPreviewVolume = 0.85f, float percussionPreviewVolume = 0.85f);
    ~MIDIManager();
    MIDIManager(const MIDIManager&) = delete;
    MIDIManager& operator=(const MIDIManager&) = delete;

    // --- Observable state (main thread) ---
    Published<bool> isVirtualPortActive{false};
    Published<std::string> portName{"QuillaroOut1..3"};
    Published<std::string> lastMessage{"待機中"};
    // Word of the JACK server's loss and of its return, for the status line.
    Published<std::string> serverMessage;
    Published<bool> internalAudioEnabled{true};  // every change calls updateVolume()
    // The user's setting of the internal sound, as a project keeps it: on also
    // while the sound is off only because its output failed.
    bool internalAudioSetting() const { return internalAudioEnabled.get() || internalAudioOffForOutput_; }
    // Applies a kept setting; while the output fails the sound stays off and
    // comes back with the output.
    void applyInternalAudioSetting(bool on);
    // The user's switch: applies the setting, and says why the sound stays
    // off when its output fails.
    void switchInternalAudio(bool on);
    Published<float> masterVolume{0.8f};        // every change calls updateVolume()
    Published<std::vector<MIDIDestinationItem>> availableDestinations{MIDIDestinationItem::builtInItems()};
    Published<std::string> selectedDestinationId{kDefaultDestinationId};
    Published<std::optional<std::string>> preferredDestinationId;
    Published<std::optional<std::string>> preferredDestinationName;
    Published<std::vector<AUPluginDescriptor>> availableAUPlugins;
    Published<std::vector<std::optional<AUPluginDescriptor>>> activeTrackAUDescriptors{
        std::vector<std::optional<AUPluginDescriptor>>(kTrackCount)};
    Published<std::set<int>> loadingAUTrackIndices;
    Published<Uuid> auStateRevision{Uuid::random()};

    bool hasInteractedWithAUUI = false;
    bool isShuttingDown() const { return isShuttingDown_.load(); }

    // "仮想ポート: 全ポート" when the selected id is not listed.
    std::string selectedDestinationName() const;

    // --- Destinations ---
    // Lists the destinations (the list arrives on the main queue; a listing
    // that may take long is made on the JACK queue) and, while the server is
    // gone, looks for it at once on the JACK queue.
    void refreshDestinations();

    // --- Routing and note senders (any thread) ---
    // `due` is the time the message belongs to; it leaves a constant latency later.
    void sendRawMIDI(std::span<const std::uint8_t> bytes, int port,
                     MIDIClock::time_point due = MIDIClock::now());
    void sendTrackNoteOn(int trackIndex, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                         int port, bool sendMIDI, bool sendInternal,
                         MIDIClock::time_point due = MIDIClock::now());
    void sendTrackNoteOff(int trackIndex, std::uint8_t channel, std::uint8_t note, int port,
                          bool sendMIDI, bool sendInternal, MIDIClock::time_point due = MIDIClock::now());
    // Main thread: plays one note of a track, stopped `duration` seconds later.
    void auditionTrackNote(int trackIndex, const Track& track, std::uint8_t note, std::uint8_t velocity,
                           double duration);
    void sendNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity, int port,
                    std::optional<float> previewVolume = std::nullopt);
    void sendNoteOff(std::uint8_t channel, std::uint8_t note, int port);
    void sendRhythmNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity, int port,
                          std::optional<float> previewVolume = std::nullopt,
                          MIDIClock::time_point due = MIDIClock::now());
    void sendRhythmNoteOff(std::uint8_t channel, std::uint8_t note, int port,
                           MIDIClock::time_point due = MIDIClock::now());
    void sendPercussionNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity, int port,
                              std::optional<float> previewVolume = std::nullopt,
                              MIDIClock::time_point due = MIDIClock::now());
    void sendPercussionNoteOff(std::uint8_t channel, std::uint8_t note, int port,
                               MIDIClock::time_point due = MIDIClock::now());
    void playMetronomeClick(bool accent, MIDIClock::time_point due = MIDIClock::now());
    void sendAllNotesOff(std::optional<std::uint8_t> channel = std::nullopt,
                         std::optional<int> port = std::nullopt);
    void stopTrackMIDINotes(std::uint8_t channel, int port);
    void sendExportNoteOn(int trackIndex, std::uint8_t note, std::uint8_t velocity,
                          MIDIClock::time_point due = MIDIClock::now());
    void sendExportNoteOff(int trackIndex, std::uint8_t note, MIDIClock::time_point due = MIDIClock::now());

    // Strums a fret position on a track (FretboardStrum); returns at once.
    void strum(std::vector<int> frets, std::uint8_t channel, int port, std::uint32_t speedMs,
               int trackIndex) override;

    // --- Internal samplers (main thread) ---
    // The General MIDI SoundFont is in the samplers (it loads in the background
    // at start; notes to internal sound are dropped until then). Any thread.
    bool isInternalSoundReady() const;
    void configureTrackSampler(int trackIndex, InternalInstrument instrument, float volume);
    void syncTrackSamplers(const std::vector<Track>& tracks);
    void stopTrackInternalNotes(int trackIndex);
    void updateVolume();
    float rhythmPreviewVolume() const { return rhythmPreviewVolume_; }
    float percussionPreviewVolume() const { return percussionPreviewVolume_; }
    void setRhythmPreviewVolume(float volume);
    void setPercussionPreviewVolume(float volume);
    InternalSynth& builtInAudioEngine() { return *synth_; }

    // --- Hosted instruments ---
    // The hosted instrument of a track, read under auLock; null when none.
    std::shared_ptr<MIDIInstrumentUnit> currentTrackAUUnit(int trackIndex) const;

    // Catalogue (main thread): discovery runs in the background; the result
    // replaces availableAUPlugins, then `completion` gets its count.
    void refreshAvailableAUPlugins(std::function<void(int)> completion = {});
    // Waits for the discoveries still running (they use Qt, so they must end
    // before Qt is torn down); the destructor and the shutdown wait too.
    void waitForCatalogueScans();
    std::vector<AUPluginGroup> groupedAUPlugins() const { return groupAUPlugins(availableAUPlugins.get()); }

    // Loads an instrument for a track in place of the one it hosts (main
    // thread). The completion runs later on the main thread with success and
    // a message, except for an invalid index (at once); a load superseded by
    // another load or an unload never completes.
    using LoadCompletion = std::function<void(bool, const std::string&)>;
    void loadAUPlugin(int trackIndex, const AUPluginDescriptor& descriptor, float volume,
                      const std::optional<std::string>& savedStateBase64, bool openUIAfterLoad,
                      const std::optional<std::string>& trackDisplayName, LoadCompletion completion = {});
    // Any thread; the work happens on the main thread.
    void unloadAUPlugin(int trackIndex);
    void unloadAllAUPlugins();
    bool hasActiveAUPlugin(int trackIndex) const { return currentTrackAUUnit(trackIndex) != nullptr; }
    std::shared_ptr<InstrumentEngine> activeAUEngine(int trackIndex) const;
    // The track's instrument with its freshly captured state (main thread).
    std::optional<TrackAUPluginConfig> captureAUPluginConfig(int trackIndex);
    // Opens (or raises) the editor window of the track's instrument.
    void openAUPluginUI(int trackIndex, const std::string& trackDisplayName);
    std::shared_ptr<AUEditorWindow> trackAUWindow(int trackIndex) const;

    // --- Shut-down (main thread) ---
    // Ends the strums still running (struck strings are released, the rest
    // stay silent) and drops later ones; the quit does this before anything
    // else falls silent, so no string is struck after its all-notes-off.
    void finishStrums();
    // Silences everything and lets go of JACK. What talks to the server (the
    // internal sound's output ports, the last MIDI deliveries, the client) is
    // let go on a thread of its own, step by step, and given up once no step
    // has ended for kJackReleaseLimit: a server that does not answer
    // (stopped, or its driver hung) keeps libjack waiting for ever. False
    // when given up; the destructor would wait for it.
    bool shutdownForAppTermination();
    // False while the JACK release of the shut-down still waits on the server.
    bool hasLetGoOfJack() const;
    static constexpr std::chrono::milliseconds kJackReleaseLimit{1500};

    // Read-only views for tests and the toolbar.
    MIDIRef midiClient() const { return midiClient_; }
    MIDIRef outEndpoint1() const { return outEndpoint1_; }
    MIDIRef outEndpoint2() const { return outEndpoint2_; }
    MIDIRef outEndpoint3() const { return outEndpoint3_; }
    MIDIRef outEndpointLegacy() const { return outEndpointLegacy_; }
    MIDIRef outputPort() const { return outputPort_; }
    std::optional<SamplerConfig> loadedTrackConfig(int trackIndex) const;
    std::optional<SamplerConfig> loadedAuditionConfig() const { return loadedAuditionConfig_; }
    float trackAUVolume(int trackIndex) const;
    SerialQueue& midiSendQueue() { return midiSendQueue_; }
    MIDIBackend& backend() { return *backend_; }

    static constexpr float samplerGainBoostDB = 3.5f;

private:
    struct RoutingState {
        std::string selectedId;
        std::vector<MIDIDestinationItem> destinations;
    };

    // What making the client and ports gave: whether the client exists on a
    // server that still runs (or was there, but its server went: its loss is
    // told), the statuses of the three numbered sources, and the names of the
    // ports that do not exist ("" when all five do).
    struct PortStatus {
        bool created = false;
        bool lost = false;
        std::array<int, 3> sources{};
        std::string missing;
    };

    // Waits for the JACK release to end while its steps keep ending within
    // kJackReleaseLimit; true once it has (its thread then joined).
    bool waitForJackRelease();
    // What opening the outputs gave: the client and ports that exist, whether
    // they were there before (a returning server, which registered them
    // again), and why the internal sound does not reach the server ("" when
    // it does).
    struct OpenedOutputs {
        PortStatus ports;
        bool reattached = false;
        std::string soundError;
        std::uint64_t losses = 0;  // serverLosses_ when the opening began
    };

    // Opens the outputs on the JACK queue; publishes them once opened, and
    // says that the server does not answer when that takes too long.
    void startOutputs();
    // The client's ports in the order they are made: the three numbered
    // sources, the merged one, the output port.
    struct OwnPort {
        std::atomic<MIDIRef> MIDIManager::*ref;
        const char* name;
        bool source;  // else the output port
    };
    static const std::array<OwnPort, 5> kOwnPorts;
    // Opens the client when it is not open and makes the ports that do not
    // exist; any thread but while nothing else makes them.
    PortStatus createPorts();
    bool portsMissing() const;
    void publishPortStatus(const PortStatus& status);  // main thread
    OpenedOutputs openOutputs();                     // JACK queue
    void publishOutputs(const OpenedOutputs& opened);  // main thread
    // What the status line is told of opened outputs ("" for nothing); it
    // notes that a server not reached yet is to be told of when it answers.
    std::string outputsNews(const OpenedOutputs& opened);
    static std::string missingPortsText(const std::string& missing);
    static std::string soundFailedText(const std::string& error);
    // The outputs that failed ("" for none).
    static std::string failuresText(const OpenedOutputs& opened);
    void setupInternalSynth();
    void handleNotification(MIDINotification n);
    // Lists the destinations without looking for a lost server.
    void updateDestinations();
    void listDestinations();  // then applyDestinations on the main queue
    // On the JACK queue.
    void handleServerLoss();
    void handleServerReturn();
    // Looks for the server every second until it answers.
    void searchForServer();
    void reconnect();
    void requestReconnect();
    void stopJackWork();
    // Returns why the internal sound does not reach a running server ("" when it does).
    std::string restartSynthOutput();
    // Main thread: the switch and the hosted instruments after the output's
    // (re)start with `error` from restartSynthOutput.
    void applySynthOutput(const std::string& error);
    // Main thread: hosted instruments made for another rate than the graph's
    // are made again at its rate, with their state.
    void followGraphRate();
    void applyDestinations(std::vector<MIDIDestinationItem> items);
    void publishRouting();
    std::shared_ptr<const RoutingState> routing() const;
    void startOnTrackSound(int trackIndex, std::uint8_t note, std::uint8_t velocity,
                           MIDIClock::time_point due);
    void stopOnTrackSound(int trackIndex, std::uint8_t note, MIDIClock::time_point due);
    void sendPreviewNoteOn(int hostTrack, int mixerNode, std::uint8_t channel, std::uint8_t note,
                           std::uint8_t velocity, int port, std::optional<float> previewVolume,
                           MIDIClock::time_point due);
    void sendPreviewNoteOff(int hostTrack, int samplerNode, std::uint8_t channel, std::uint8_t note,
                            int port, MIDIClock::time_point due);
    void loadSampler(int node, SamplerConfig config);
    void postToMain(std::function<void()> fn);
    void completeAUPluginLoad(int trackIndex, const Uuid& token, const AUPluginDescriptor& descriptor,
                              float volume, const std::optional<std::string>& savedStateBase64,
                              bool openUIAfterLoad, const std::optional<std::string>& trackDisplayName,
                              const LoadCompletion& completion, AUPluginHostHelper::Instantiation result);
    void unloadAUPluginNow(int trackIndex);
    // The track's instrument goes: its notes, window, unit and engine.
    void removeTrackAU(int trackIndex);
    // Plays `unit` in the track's slot of `graph` at the track's volume.
    void installTrackAU(int trackIndex, const std::shared_ptr<HostedInstrumentUnit>& unit, AudioGraph& graph);
    void closeTrackAUWindow(int trackIndex);
    // Takes the track's instrument out (table under auLock, then its engine).
    std::shared_ptr<MIDIInstrumentUnit> detachTrackAU(int trackIndex);
    void setActiveTrackAUDescriptor(int trackIndex, std::optional<AUPluginDescriptor> descriptor);

    std::unique_ptr<MIDIBackend> backend_;
    std::unique_ptr<InternalSynth> synth_;
    std::atomic<bool> isShuttingDown_{false};
    std::atomic<MIDIRef> midiClient_{0};
    std::atomic<MIDIRef> outEndpoint1_{0};
    std::atomic<MIDIRef> outEndpoint2_{0};
    std::atomic<MIDIRef> outEndpoint3_{0};
    std::atomic<MIDIRef> outEndpointLegacy_{0};
    std::atomic<MIDIRef> outputPort_{0};
    float rhythmPreviewVolume_;
    float percussionPreviewVolume_;
    std::array<std::optional<SamplerConfig>, kTrackCount> loadedTrackConfigs_{};
    std::optional<SamplerConfig> loadedAuditionConfig_;
    std::array<std::shared_ptr<MIDIInstrumentUnit>, kTrackCount> trackAUUnits_{};  // under auLock
    std::array<std::shared_ptr<InstrumentEngine>, kTrackCount> trackAUEngines_{};
    std::array<float, kTrackCount> trackAUVolumes_{0.85f, 0.85f, 0.85f, 0.85f};
    std::map<int, Uuid> trackAULoadTokens_;
    std::map<int, std::shared_ptr<AUEditorWindow>> trackAUWindows_;
    mutable std::mutex auLock;
    std::mutex catalogueScansLock_;
    std::vector<std::thread> catalogueScans_;  // under catalogueScansLock_
    SerialQueue midiSendQueue_;
    FretboardStrum strums_{*this, midiSendQueue_};
    // Server loss and return, reconnection and moving the internal sound:
    // work that may wait on JACK, kept off the main thread.
    SerialQueue jackQueue_;
    TimerHandle serverSearch_;  // on jackQueue_: looks for a lost or missing server
    std::atomic<bool> reconnectQueued_{false};
    std::atomic<bool> listingQueued_{false};
    std::atomic<bool> jackWorkStopped_{false};

    // The shut-down's JACK release (main thread; the flag under releaseMutex_).
    std::thread jackRelease_;
    mutable std::mutex releaseMutex_;
    std::condition_variable releaseEnded_;
    bool releasing_ = false;
    std::uint64_t releaseSteps_ = 0;
    // The start did not reach the server (it did not answer in time, or the
    // client could not be opened): its first answer is told.
    std::atomic<bool> serverUnanswered_{false};

    std::atomic<bool> internalAudioOn_{true};
    bool internalAudioOffForOutput_ = false;  // main thread
    std::string synthOutputError_;            // main thread: why the output failed, "" when it did not
    std::atomic<bool> serverLostPending_{false};
    // Servers lost so far: news of outputs opened before a loss is not told.
    std::atomic<std::uint64_t> serverLosses_{0};
    // JACK queue: the internal sound's output failed on a running server.
    bool soundOutputMissing_ = false;
    mutable std::mutex routingMutex_;
    std::shared_ptr<const RoutingState> routing_;
    // Checked on the main thread by posted work; reset when the manager dies.
    std::shared_ptr<MIDIManager*> lifetime_;
    SubscriptionBag subscriptions_;
};

}  // namespace quillaro
