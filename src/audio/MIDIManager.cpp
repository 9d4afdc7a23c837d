/*
 * Routes every note the program plays to the chosen MIDI destinations and to the internal sound,
 * and keeps the JACK connection that carries both. Senders on any thread read an immutable routing
 * snapshot and deliver to the own virtual sources directly, and to external destinations through
 * the MIDI send queue. Track notes go to the track's hosted instrument unit when one is installed,
 * and otherwise to the track's sampler node. Opening, losing and regaining the server run on the
 * JACK queue, and only their outcome is posted to the main thread through postToMain, which drops
 * posts once the lifetime token is gone. Shut-down silences everything and then releases the JACK
 * objects on a helper thread whose progress the caller watches.
 */
#include "audio/MIDIManager.h"

#include "audio/AudioGraphSynth.h"
#include "platform/JackMIDIBackend.h"
#include "platform/MainQueue.h"
#include "platform/StartupTrace.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace quillaro {

namespace {

// The entry that sends to the virtual ports and to every external destination at once.
constexpr const char* kAllDestinationsId = "all:AllDestinations";
// Channel-mode controllers of the MIDI standard: 123 is All Notes Off and 120 is All Sound Off,
// which also cuts sounding release tails.
constexpr std::uint8_t kAllNotesOff = 123;
constexpr std::uint8_t kAllSoundOff = 120;

// Channels here are 1-based, so 0 becomes 1 and anything above 16 becomes 16.
std::uint8_t clampChannel(std::uint8_t channel) { return std::clamp<std::uint8_t>(channel, 1, 16); }
std::uint8_t clamp7(std::uint8_t value) { return std::min<std::uint8_t>(value, 127); }

// Example: status 0x90 on channel 3 gives 0x92, because the wire carries the channel as an index
// 0…15.
std::array<std::uint8_t, 3> message(std::uint8_t status, std::uint8_t channel, std::uint8_t data1,
                                    std::uint8_t data2) {
    return {static_cast<std::uint8_t>(status + clampChannel(channel) - 1), data1, data2};
}

// A track port as the routing reads it: 1…3, anything else means all three.
int routingPort(std::int64_t port) { return port >= 1 && port <= 3 ? static_cast<int>(port) : 0; }

// Volumes handed to the mixers: 0…1, and a value that is not a number takes
// the fallback.
float clampVolume(float v, float fallback) { return std::isnan(v) ? fallback : std::clamp(v, 0.0f, 1.0f); }

// rfind starting at position 0 can match only at the start, so this is a prefix test.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// Built-in entries carry endpoint ref 0. They are reached through the manager's own sources, not
// through the output port.
const MIDIDestinationItem MIDIDestinationItem::virtualSource1{
    "virtual:QuillaroOut1", "仮想ポート: QuillaroOut1", true, false, 0};
const MIDIDestinationItem MIDIDestinationItem::virtualSource2{
    "virtual:QuillaroOut2", "仮想ポート: QuillaroOut2", true, false, 0};
const MIDIDestinationItem MIDIDestinationItem::virtualSource3{
    "virtual:QuillaroOut3", "仮想ポート: QuillaroOut3", true, false, 0};
const MIDIDestinationItem MIDIDestinationItem::virtualSource{
    "virtual:Quillaro Out", "仮想ポート: 全ポート (Out 1/2/3)", true, false, 0};
const MIDIDestinationItem MIDIDestinationItem::allDestinations{
    kAllDestinationsId, "すべての送信先 (仮想ポート + 全MIDI)", false, true, 0};

// These always lead the destination list, and applyDestinations counts them to tell how many
// external destinations were found.
std::vector<MIDIDestinationItem> MIDIDestinationItem::builtInItems() {
    return {virtualSource1, virtualSource2, virtualSource3, virtualSource, allDestinations};
}

MIDIManager::MIDIManager(std::unique_ptr<MIDIBackend> backend, std::unique_ptr<InternalSynth> synth,
                         float rhythmPreviewVolume, float percussionPreviewVolume)
    : backend_(std::move(backend)),
      synth_(std::move(synth)),
      rhythmPreviewVolume_(rhythmPreviewVolume),
      percussionPreviewVolume_(percussionPreviewVolume),
      midiSendQueue_("org.quillaro.Quillaro.midiOut"),
      jackQueue_("org.quillaro.Quillaro.jack"),
      lifetime_(std::make_shared<MIDIManager*>(this)) {
    // Senders call routing() from any thread, so a snapshot must exist before the first note can
    // be sent.
    publishRouting();
    subscriptions_ += selectedDestinationId.subscribe([this](const std::string&) { publishRouting(); });
    subscriptions_ += availableDestinations.subscribe(
        [this](const std::vector<MIDIDestinationItem>&) { publishRouting(); });
    // Turning the switch on clears the flag that would let a returning output switch it on by
    // itself. internalAudioOn_ is the copy that the note senders read.
    subscriptions_ += internalAudioEnabled.subscribe([this](bool on) {
        if (on) internalAudioOffForOutput_ = false;
        internalAudioOn_ = on;
        updateVolume();
    });
    subscriptions_ += masterVolume.subscribe([this](float) { updateVolume(); });

    // Volumes and programs are set before the outputs start, so the first start already plays with
    // them.
    setupInternalSynth();
    // Returns after at most kServerAnswerLimit even when the server never answers.
    startOutputs();
    refreshAvailableAUPlugins();
}

MIDIManager::~MIDIManager() {
    // Strums release their notes while the outputs are still there.
    strums_.finish();
    // A release thread left running by an earlier shut-down must end before the members it uses
    // are destroyed.
    if (jackRelease_.joinable()) jackRelease_.join();
    // After this, queued JACK tasks that check jackWorkStopped_ do nothing, and the server search
    // is cancelled.
    stopJackWork();
    waitForCatalogueScans();
    for (auto& [track, window] : std::exchange(trackAUWindows_, {}))
        if (window) window->close();
    // The empty task drains the deliveries already queued for external destinations before their
    // port is disposed.
    midiSendQueue_.sync([] {});
    for (auto& engine : trackAUEngines_)
        if (engine) engine->stop();
    // exchange(0) means a ref that shutdownForAppTermination already disposed is skipped here
    // rather than disposed twice.
    for (std::atomic<MIDIRef>* ref :
         {&outputPort_, &outEndpoint1_, &outEndpoint2_, &outEndpoint3_, &outEndpointLegacy_, &midiClient_})
        if (MIDIRef r = ref->exchange(0)) backend_->dispose(r);
    // Other threads copy the lifetime (postToMain) until the JACK work has
    // stopped and the client no longer notifies: only then is it let go.
    lifetime_.reset();
    // The synth stops after the client's ports are gone.
    synth_->stop();
}

// ---------------------------------------------------------------------------
// Ports and destinations

void MIDIManager::postToMain(std::function<void()> fn) {
    // Only a weak reference travels with the task. Once lifetime_ is reset, queued tasks find it
    // expired and skip fn.
    std::weak_ptr<MIDIManager*> alive = lifetime_;
    MainQueue::post([alive, fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

std::shared_ptr<MIDIManager> MIDIManager::makeSystemManager(float rhythmPreviewVolume,
                                                            float percussionPreviewVolume) {
    // One JACK client carries the MIDI ports and the audio outputs.
    auto backend = std::make_unique<JackMIDIBackend>();
    // The client source asks the backend each time it is called, so after a server returns the
    // synth starts on the backend's new client.
    JackMIDIBackend* jack = backend.get();
    AudioGraph::Options options;
    // The window comes first: notes before the SoundFont is in are dropped.
    options.loadSoundFontInBackground = true;
    // The trace is marked whether the load succeeded or not.
    options.soundFontLoaded = [](bool) { StartupTrace::mark(StartupTrace::soundReady); };
    auto synth = std::make_unique<AudioGraphSynth>(options, [jack] { return jack->jackClient(); });
    return std::make_shared<MIDIManager>(std::move(backend), std::move(synth), rhythmPreviewVolume,
                                         percussionPreviewVolume);
}

namespace {

// once guards the single creation. mutex guards factory and made, so setSharedFactory and the
// creation see a consistent pair.
struct SharedInstance {
    std::shared_ptr<MIDIManager> manager;
    std::once_flag once;
    std::mutex mutex;
    std::function<std::shared_ptr<MIDIManager>()> factory;
    bool made = false;
};

SharedInstance& sharedInstance() {
    static SharedInstance instance;
    return instance;
}

}  // namespace

std::shared_ptr<MIDIManager> MIDIManager::sharedPointer() {
    SharedInstance& shared = sharedInstance();
    std::call_once(shared.once, [&shared] {
        std::function<std::shared_ptr<MIDIManager>()> factory;
        {
            std::lock_guard lock(shared.mutex);
            // made is set before the factory runs, so setSharedFactory fails from then on, also
            // when it is called from inside the factory.
            shared.made = true;
            factory = std::move(shared.factory);
        }
        // A missing factory, or one that returns null, falls back to the system manager.
        if (factory) shared.manager = factory();
        if (!shared.manager) {
            auto& defaults = UserDefaults::standard();
            const auto volume = [&defaults](const char* key) {
                // 0.85 is used when the key was never stored.
                return static_cast<float>(defaults.doubleValue(key).value_or(0.85));
            };
            shared.manager = makeSystemManager(volume("rhythmPreviewVolume"), volume("percussionPreviewVolume"));
        }
        // The instance outlives the application object: its background work
        // that uses Qt ends while Qt is still there.
        qAddPostRoutine([] {
            // Runs while the application object is being destroyed, so the catalogue scans end
            // while Qt still exists.
            if (const auto& manager = sharedInstance().manager) manager->waitForCatalogueScans();
        });
    });
    return shared.manager;
}

// Returns false once creation has begun, so a factory takes effect only if it is set before the
// first sharedPointer() call.
bool MIDIManager::setSharedFactory(std::function<std::shared_ptr<MIDIManager>()> make) {
    SharedInstance& shared = sharedInstance();
    std::lock_guard lock(shared.mutex);
    if (shared.made) return false;
    shared.factory = std::move(make);
    return true;
}

MIDIManager& MIDIManager::shared() { return *sharedPointer(); }

namespace {

// How long the start waits for the server's answer. A server that runs
// answers within milliseconds.
constexpr std::chrono::seconds kServerAnswerLimit{1};

}  // namespace

void MIDIManager::startOutputs() {
    // Opening the client, registering its ports and connecting the internal
    // sound each wait on the server, for ever when it does not answer
    // (stopped, or its driver hung): they run on the JACK queue, and the
    // window does not wait for them longer than kServerAnswerLimit. Outputs
    // opened later come up as those of a returning server do.
    struct Start {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<OpenedOutputs> opened;
        bool late = false;  // the start no longer waits: the outputs are posted
    };
    // Shared ownership keeps the hand-over state alive for the queue task after startOutputs has
    // returned.
    auto start = std::make_shared<Start>();
    jackQueue_.async([this, start] {
        OpenedOutputs opened = openOutputs();
        // The lock makes the check of late and the hand-over one step with respect to the waiter.
        // Either the waiter takes opened, or late is already set and the task posts the outcome
        // itself.
        std::lock_guard lock(start->mutex);
        if (start->late) {
            // The late path publishes on the main thread, just as a returning server's outputs are
            // published.
            postToMain([this, opened = std::move(opened)] { publishOutputs(opened); });
            return;
        }
        start->opened = std::move(opened);
        start->arrived.notify_all();
    });
    std::unique_lock lock(start->mutex);
    // The predicate covers spurious wake-ups. The wait fails only when opened is still empty after
    // the limit.
    if (start->arrived.wait_for(lock, kServerAnswerLimit, [&start] { return start->opened.has_value(); })) {
        const OpenedOutputs opened = std::move(*start->opened);
        lock.unlock();
        publishOutputs(opened);
        return;
    }
    std::cout << "JACK server does not answer: MIDI ports and internal sound wait for it" << std::endl;
    // outputsNews reads this flag and tells a later opening as the server answering late.
    serverUnanswered_ = true;
    // Once the window is there; before the outputs' own news.
    postToMain([this] {
        serverMessage.set("JACKサーバーが応答しません: MIDI出力と内蔵音源はサーバーが応答すると自動で接続します");
    });
    // late is set while the lock is still held, so the task, which takes the same lock, sees it
    // whenever it finishes.
    start->late = true;
}

// Member pointers let createPorts and portsMissing walk all five refs in one loop. The flag picks
// a virtual source rather than the output port used for external destinations. The order matches
// the structured binding of statuses in createPorts.
const std::array<MIDIManager::OwnPort, 5> MIDIManager::kOwnPorts{{
    {&MIDIManager::outEndpoint1_, "QuillaroOut1", true},
    {&MIDIManager::outEndpoint2_, "QuillaroOut2", true},
    {&MIDIManager::outEndpoint3_, "QuillaroOut3", true},
    {&MIDIManager::outEndpointLegacy_, "Quillaro Out", true},
    {&MIDIManager::outputPort_, "QuillaroOutPort", false},
}};

MIDIManager::PortStatus MIDIManager::createPorts() {
    // A client kept from an earlier opening is reused, and only its ports are checked.
    MIDIRef client = midiClient_;
    if (client == 0) {
        // The notification callback runs off the main thread. alive lets it ignore notifications
        // that arrive after destruction has begun.
        std::weak_ptr<MIDIManager*> alive = lifetime_;
        const int status = backend_->createClient(
            "QuillaroClient",
            [this, alive](MIDINotification n) {
                if (alive.expired()) return;
                switch (n) {
                case MIDINotification::serverLost:
                    // The loss count lets publishOutputs tell whether a loss happened after an
                    // opening began.
                    ++serverLosses_;
                    // The pending flag merges repeated loss notices, and reconnect's own call,
                    // into one handling of the loss.
                    serverLostPending_ = true;
                    jackQueue_.async([this] { handleServerLoss(); });
                    break;
                case MIDINotification::serverRestored:
                    jackQueue_.async([this] { handleServerReturn(); });
                    break;
                default:
                    // Setup and object changes only refresh the destination list, which is kept on
                    // the main thread.
                    postToMain([this, n] { handleNotification(n); });
                }
            },
            client);
        if (status != 0) {
            std::cout << "Failed to create MIDI client: " << status << std::endl;
            return {};
        }
        // Stored only on success, so a later call tries to create the client again.
        midiClient_ = client;
    }

    // Each port is made once it is not there: at the first opening, and
    // again where that failed or a returning server did not take it back.
    PortStatus result;
    bool tried = false;
    std::array<int, kOwnPorts.size()> statuses{};
    for (std::size_t i = 0; i < kOwnPorts.size(); ++i) {
        const OwnPort& port = kOwnPorts[i];
        std::atomic<MIDIRef>& ref = this->*port.ref;
        if (const MIDIRef kept = ref; kept != 0) {
            // A port the server still has is left as it is, and its status stays 0.
            if (backend_->isRegistered(kept)) continue;
            // The ref is cleared before disposal, so senders that read the atomic stop using the
            // old port first.
            ref = 0;
            backend_->dispose(kept);
        }
        tried = true;
        MIDIRef made = 0;
        statuses[i] = port.source ? backend_->createSource(client, port.name, made)
                                  : backend_->createOutputPort(client, port.name, made);
        ref = made;
        // Example: if QuillaroOut2 and QuillaroOut3 fail, missing reads "QuillaroOut2,
        // QuillaroOut3".
        if (statuses[i] != 0) result.missing += (result.missing.empty() ? "" : ", ") + std::string(port.name);
    }
    // The binding order follows kOwnPorts: three sources, the legacy source, then the output port.
    const auto [s1, s2, s3, legacy, outputPort] = statuses;
    result.sources = {s1, s2, s3};
    if (s1 != 0 || s2 != 0 || s3 != 0)
        std::cout << "Failed to create MIDI sources: " << s1 << ", " << s2 << ", " << s3 << std::endl;
    else if (tried)
        std::cout << "Successfully created JACK MIDI Virtual Sources: Out1, Out2, Out3 (and legacy Out)"
                  << std::endl;
    if (outputPort != 0) std::cout << "Failed to create MIDI output port: " << outputPort << std::endl;
    // A server lost meanwhile leaves no client to speak of.
    result.created = backend_->isConnected();
    // outputsNews says nothing when lost is set, because the loss notice already tells of it.
    result.lost = !result.created;
    return result;
}

// reconnect uses this to decide whether a rescan has ports to create.
bool MIDIManager::portsMissing() const {
    return std::any_of(kOwnPorts.begin(), kOwnPorts.end(),
                       [this](const OwnPort& port) { return !backend_->isRegistered(this->*port.ref); });
}

void MIDIManager::publishPortStatus(const PortStatus& status) {
    // Without a live client the window keeps what it shows, such as a loss message.
    if (!status.created) return;
    const auto [s1, s2, s3] = status.sources;
    // Only the three numbered sources decide the port state. A failure of the legacy source or the
    // output port shows only in the missing list.
    if (s1 != 0 || s2 != 0 || s3 != 0) {
        isVirtualPortActive.set(false);
        lastMessage.set("MIDIポート作成エラー: " + std::to_string(s1) + "/" + std::to_string(s2) + "/" +
                        std::to_string(s3));
    } else {
        isVirtualPortActive.set(true);
        portName.set("QuillaroOut1/2/3");
        lastMessage.set("仮想MIDIポート「QuillaroOut1」「Out2」「Out3」稼働中");
    }
    updateDestinations();
}

void MIDIManager::handleNotification(MIDINotification n) {
    switch (n) {
    case MIDINotification::setupChanged:
    case MIDINotification::objectAdded:
    case MIDINotification::objectRemoved:
        updateDestinations();
        break;
    default:
        break;
    }
}

// The JACK server's loss and return are handled on the JACK queue: opening a
// client and moving the internal sound may wait on the server or on libjack.
// The main thread only gets the outcome.

void MIDIManager::handleServerLoss() {
    // exchange clears the pending flag, so only the first of several queued calls acts. reconnect
    // also calls this, so a loss noticed during the search is dealt with before reaching a server.
    if (!serverLostPending_.exchange(false) || isShuttingDown_ || jackWorkStopped_) return;
    std::cout << "JACK server stopped: MIDI ports are inactive until it runs again" << std::endl;
    // The internal sound lets go of the dead server's client: a client of a
    // new server can only be opened once every client of the old one is
    // released.
    restartSynthOutput();
    postToMain([this] {
        isVirtualPortActive.set(false);
        serverMessage.set("JACKサーバーが停止しました: MIDI出力と内蔵音源はサーバーが戻ると自動で再接続します");
    });
    searchForServer();
}

void MIDIManager::searchForServer() {
    // isActive keeps a second repeating search from starting while one already runs on the JACK
    // queue.
    if (serverSearch_.isActive() || isShuttingDown_ || jackWorkStopped_) return;
    serverSearch_ = jackQueue_.scheduleRepeating(std::chrono::seconds(1), [this] { reconnect(); },
                                                 std::chrono::seconds(1));
}

void MIDIManager::reconnect() {
    // Cleared first, so a request made while this pass runs queues another pass.
    reconnectQueued_ = false;
    // A lost server is dealt with before a new one may be reached.
    handleServerLoss();
    if (isShuttingDown_ || jackWorkStopped_) return;
    // A reached server sends serverRestored, whose handler opens the outputs. Nothing more is done
    // here.
    if (backend_->reconnect()) return;  // its serverRestored queues handleServerReturn
    // A server that answers gets the outputs it lacks (a rescan).
    if (midiClient_ == 0 || serverSearch_.isActive() || (!portsMissing() && !soundOutputMissing_)) return;
    OpenedOutputs made;
    made.ports = createPorts();
    // A client that is no longer connected means the server went during the rescan.
    if (!made.ports.created) {
        searchForServer();  // the server went: its loss is told
        return;
    }
    // Taken before the restart, because restartSynthOutput rewrites soundOutputMissing_.
    const bool soundMade = soundOutputMissing_;
    if (soundMade) made.soundError = restartSynthOutput();
    postToMain([this, made, soundMade] {
        publishPortStatus(made.ports);
        const std::string failed = failuresText(made);
        serverMessage.set(!failed.empty() ? failed
                          : soundMade     ? "MIDIポートと内蔵音源の出力をすべて作成しました"
                                          : "MIDIポートをすべて作成しました");
        if (soundMade) applySynthOutput(made.soundError);
    });
}

void MIDIManager::requestReconnect() {
    // At most one reconnect is queued, however often a rescan is asked for.
    if (!reconnectQueued_.exchange(true)) jackQueue_.async([this] { reconnect(); });
}

void MIDIManager::handleServerReturn() {
    if (isShuttingDown_ || jackWorkStopped_) return;
    // The search ends because a server is answering.
    serverSearch_.cancel();
    OpenedOutputs opened = openOutputs();
    // reattached means a client already existed, so this is a return rather than a first opening.
    if (opened.reattached && opened.ports.created)
        std::cout << "JACK server is running again: MIDI ports are active" << std::endl;
    postToMain([this, opened = std::move(opened)] { publishOutputs(opened); });
}

MIDIManager::OpenedOutputs MIDIManager::openOutputs() {
    OpenedOutputs opened;
    // The loss count at the start. publishOutputs compares it with the current count, so an
    // opening overtaken by a later loss does not overwrite that loss's message.
    opened.losses = serverLosses_;
    opened.reattached = midiClient_ != 0;
    opened.ports = createPorts();
    // Without a client on a live server (none answered, or it went while the
    // ports were made) the server is looked for as after a loss.
    if (!opened.ports.created) searchForServer();
    // The sound restarts even without ports, so it follows whatever client the backend has, or
    // runs on the graph's clock.
    opened.soundError = restartSynthOutput();
    return opened;
}

std::string MIDIManager::missingPortsText(const std::string& missing) {
    return "MIDIポートの作成に失敗しました (" + missing + ")";
}

std::string MIDIManager::soundFailedText(const std::string& error) {
    // An empty error gives empty text, so callers can join the texts without checking each one.
    return error.empty() ? "" : "内蔵音源の出力に失敗したためオフにしました (" + error + ")";
}

std::string MIDIManager::failuresText(const OpenedOutputs& opened) {
    const std::string soundFailed = soundFailedText(opened.soundError);
    const std::string portsFailed = opened.ports.missing.empty() ? "" : missingPortsText(opened.ports.missing);
    // Example: when both fail, the text is the sound failure, "。", then the port failure. When
    // only one fails, the text is that one alone.
    return soundFailed + (soundFailed.empty() || portsFailed.empty() ? "" : "。") + portsFailed;
}

std::string MIDIManager::outputsNews(const OpenedOutputs& opened) {
    const PortStatus& ports = opened.ports;
    if (!ports.created) {
        // Set so that the next opening with a live client is told as the server answering late.
        serverUnanswered_ = true;
        return ports.lost ? "" : "JACKサーバーが見つかりません: MIDI出力と内蔵音源はサーバーが見つかると自動で接続します";
    }
    const std::string soundFailed = soundFailedText(opened.soundError);
    const std::string portsFailed = ports.missing.empty() ? "" : missingPortsText(ports.missing);
    // exchange consumes the flag, so the late answer is told only once.
    const bool answeredLate = serverUnanswered_.exchange(false);
    // A first opening that answered in time tells only its failures, which is often nothing.
    if (!opened.reattached && !answeredLate) return failuresText(opened);
    const std::string opening = opened.reattached ? "JACKサーバーに再接続しました: " : "JACKサーバーが応答しました: ";
    const std::string done = opened.reattached ? "元に戻しました" : "開きました";
    if (soundFailed.empty() && portsFailed.empty()) return opening + "MIDIポートと内蔵音源の出力を" + done;
    if (portsFailed.empty()) return opening + soundFailed + "。MIDIポートは" + done;
    if (soundFailed.empty()) return opening + portsFailed + "。内蔵音源の出力は" + done;
    return opening + soundFailed + "。" + portsFailed;
}

void MIDIManager::publishOutputs(const OpenedOutputs& opened) {
    // Port status is published at once. The news and the switch follow in a second post, after the
    // window exists.
    publishPortStatus(opened.ports);
    // What is told goes to the window, which is there once this runs. A
    // server lost since the opening has told of its loss, which news of its
    // outputs must not overwrite.
    postToMain([this, opened] {
        // Example: an opening that began with losses 2, while the count is now 3, says nothing.
        // The later loss's message stands.
        if (opened.losses == serverLosses_)
            if (const std::string news = outputsNews(opened); !news.empty()) serverMessage.set(news);
        // The output error is applied even when the news is withheld.
        applySynthOutput(opened.soundError);
    });
}

void MIDIManager::applySynthOutput(const std::string& error) {
    // The switch shows whether the internal sound is heard; it comes back on
    // with the output only when it went off for the output's sake.
    synthOutputError_ = error;
    if (!synthOutputError_.empty()) {
        // Only a switch that is on is turned off and remembered, so a switch the user had off
        // stays off when the output comes back.
        if (internalAudioEnabled.get()) {
            internalAudioOffForOutput_ = true;
            internalAudioEnabled.set(false);
        }
        return;
    }
    // exchange clears the flag, so the switch comes back on once, and only for an output failure.
    if (std::exchange(internalAudioOffForOutput_, false)) internalAudioEnabled.set(true);
    followGraphRate();
}

void MIDIManager::applyInternalAudioSetting(bool on) {
    // Turning on while the output fails keeps the switch off but marks it, so it comes on by
    // itself when the output starts working.
    if (on && !synthOutputError_.empty()) {
        internalAudioEnabled.set(false);
        internalAudioOffForOutput_ = true;
        return;
    }
    internalAudioEnabled.set(on);
    internalAudioOffForOutput_ = false;
}

void MIDIManager::switchInternalAudio(bool on) {
    applyInternalAudioSetting(on);
    if (on && !internalAudioEnabled.get())
        serverMessage.set("内蔵音源をオンにできません: 出力に失敗しています (" + synthOutputError_ + ")");
}

void MIDIManager::stopJackWork() {
    // sync waits for the tasks already queued. Loss, search, rescan and listing tasks then see
    // jackWorkStopped_ and do nothing.
    jackQueue_.sync([this] {
        jackWorkStopped_ = true;
        serverSearch_.cancel();
    });
}

std::string MIDIManager::restartSynthOutput() {
    // The internal sound moves to the new server's client.
    if (isShuttingDown_) return {};
    synth_->stop();
    std::string error;
    if (!synth_->start(error)) std::cout << "Failed to start audio engine: " << error << std::endl;
    // The missing flag follows the error text, and reconnect reads it to decide whether a rescan
    // also restarts the sound.
    soundOutputMissing_ = !error.empty();
    return error;
}

void MIDIManager::refreshDestinations() {
    // The rescan also reaches for a server that is gone (off this thread).
    requestReconnect();
    updateDestinations();
}

void MIDIManager::updateDestinations() {
    // A backend whose listing may block lists on the JACK queue. listingQueued_ merges the
    // requests made meanwhile into one pending listing.
    if (!backend_->listingMayTakeLong()) {
        listDestinations();
    } else if (!listingQueued_.exchange(true)) {
        jackQueue_.async([this] {
            // Cleared before listing, so a change that arrives during the listing queues another
            // one.
            listingQueued_ = false;
            if (!jackWorkStopped_) listDestinations();
        });
    }
}

void MIDIManager::listDestinations() {
    const std::vector<MIDIEndpointInfo> endpoints = backend_->destinations();
    std::vector<MIDIDestinationItem> items = MIDIDestinationItem::builtInItems();
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        const MIDIEndpointInfo& ep = endpoints[i];
        // Endpoints without a ref cannot be sent to and are left out.
        if (ep.ref == 0) continue;
        // Example: the third endpoint with no names at all is shown as "MIDI送信先 3".
        std::string name = !ep.displayName.empty() ? ep.displayName
                           : !ep.name.empty()      ? ep.name
                                                   : "MIDI送信先 " + std::to_string(i + 1);
        // Without a unique id, the id combines the name and the list position, so it changes when
        // the endpoints' order changes.
        std::string id = ep.uniqueId != 0 ? "dest:" + std::to_string(ep.uniqueId)
                                          : "dest:" + name + ":" + std::to_string(i);
        items.push_back({std::move(id), std::move(name), false, false, ep.ref});
    }
    postToMain([this, items = std::move(items)]() mutable { applyDestinations(std::move(items)); });
}

void MIDIManager::applyDestinations(std::vector<MIDIDestinationItem> items) {
    const auto& current = availableDestinations.get();
    // Compares ids in order. With the same ids, the list and the selection stay as they are, even
    // if a name has changed.
    const bool sameIds = std::equal(current.begin(), current.end(), items.begin(), items.end(),
                                    [](const auto& a, const auto& b) { return a.id == b.id; });
    if (sameIds) return;
    // Setting the list triggers the subscription, which publishes a new routing snapshot.
    availableDestinations.set(std::move(items));

    const auto& list = availableDestinations.get();
    auto findBy = [&list](auto pred) { return std::find_if(list.begin(), list.end(), pred); };
    // The selection falls back in order: preferred id, then preferred name, then the current
    // selection, then the default.
    std::string selection = kDefaultDestinationId;
    if (auto& pid = preferredDestinationId.get();
        pid && findBy([&](const auto& d) { return d.id == *pid; }) != list.end()) {
        selection = *pid;
    } else if (auto& pname = preferredDestinationName.get();
               pname && findBy([&](const auto& d) { return d.name == *pname; }) != list.end()) {
        // A preferred name maps to that destination's current id.
        selection = findBy([&](const auto& d) { return d.name == *pname; })->id;
    } else if (findBy([&](const auto& d) { return d.id == selectedDestinationId.get(); }) != list.end()) {
        selection = selectedDestinationId.get();
    }
    // Set only when it differs, so an unchanged selection does not publish the routing again.
    if (selection != selectedDestinationId.get()) selectedDestinationId.set(selection);

    const std::size_t builtIns = MIDIDestinationItem::builtInItems().size();
    if (list.size() <= builtIns)
        lastMessage.set("仮想ポート QuillaroOut1/2/3 稼働中");
    else
        lastMessage.set("MIDI送信先更新: 外部 " + std::to_string(list.size() - builtIns) + " 件検出");
}

std::string MIDIManager::selectedDestinationName() const {
    for (const auto& d : availableDestinations.get())
        if (d.id == selectedDestinationId.get()) return d.name;
    return "仮想ポート: 全ポート";
}

void MIDIManager::publishRouting() {
    // The snapshot is built before the lock, so the lock guards only the pointer swap. Senders
    // holding the old snapshot keep it alive until they finish.
    auto state = std::make_shared<const RoutingState>(
        RoutingState{selectedDestinationId.get(), availableDestinations.get()});
    std::lock_guard lock(routingMutex_);
    routing_ = std::move(state);
}

std::shared_ptr<const MIDIManager::RoutingState> MIDIManager::routing() const {
    std::lock_guard lock(routingMutex_);
    // The copy is taken under the lock, so the caller holds a snapshot that a later publish cannot
    // free.
    return routing_;
}

// ---------------------------------------------------------------------------
// Routing and senders

void MIDIManager::sendRawMIDI(std::span<const std::uint8_t> bytes, int port, MIDIClock::time_point due) {
    // One snapshot serves the whole call, so the direct and the queued delivery agree even if the
    // selection changes meanwhile.
    const auto state = routing();
    const std::string& selected = state->selectedId;

    auto deliver = [&](const std::atomic<MIDIRef>& source) {
        // A ref of 0, meaning a port that is not there, is skipped.
        if (MIDIRef ref = source.load()) backend_->received(ref, bytes, due);
    };
    if (selected == MIDIDestinationItem::virtualSource1.id) {
        deliver(outEndpoint1_);
    } else if (selected == MIDIDestinationItem::virtualSource2.id) {
        deliver(outEndpoint2_);
    } else if (selected == MIDIDestinationItem::virtualSource3.id) {
        deliver(outEndpoint3_);
    } else if (startsWith(selected, "virtual:") || selected == kAllDestinationsId) {
        switch (port) {
        case 1: deliver(outEndpoint1_); break;
        case 2: deliver(outEndpoint2_); break;
        case 3: deliver(outEndpoint3_); break;
        default:
            deliver(outEndpoint1_);
            deliver(outEndpoint2_);
            deliver(outEndpoint3_);
        }
        deliver(outEndpointLegacy_);
    }

    const MIDIRef outPort = outputPort_.load();
    // Virtual selections end here. All-destinations and external selections continue to the output
    // port.
    if (outPort == 0 || startsWith(selected, "virtual:")) return;
    // The span does not own its bytes, so they are copied for the queued task.
    midiSendQueue_.async([this, state, outPort, due,
                          data = std::vector<std::uint8_t>(bytes.begin(), bytes.end())] {
        std::vector<MIDIRef> targets;
        if (state->selectedId == kAllDestinationsId) {
            for (const auto& d : state->destinations)
                if (!d.isVirtual && !d.isAll) targets.push_back(d.endpointRef);
        } else {
            auto it = std::find_if(state->destinations.begin(), state->destinations.end(),
                                   [&](const auto& d) { return d.id == state->selectedId; });
            if (it != state->destinations.end() && !it->isVirtual && !it->isAll)
                targets.push_back(it->endpointRef);
        }
        backend_->send(outPort, targets, data, due);
    });
}

std::shared_ptr<MIDIInstrumentUnit> MIDIManager::currentTrackAUUnit(int trackIndex) const {
    if (trackIndex < 0 || trackIndex >= kTrackCount) return nullptr;
    // The unit is copied under auLock, so it stays alive for the caller even if the track's unit
    // is replaced meanwhile.
    std::lock_guard lock(auLock);
    return trackAUUnits_[trackIndex];
}

void MIDIManager::startOnTrackSound(int trackIndex, std::uint8_t note, std::uint8_t velocity,
                                    MIDIClock::time_point due) {
    // Indices outside 0…3 play on the rhythm audition sampler.
    if (trackIndex < 0 || trackIndex >= kTrackCount) {
        synth_->noteOn(InternalSynth::rhythmAudition, note, velocity, due);
    } else if (auto unit = currentTrackAUUnit(trackIndex)) {
        unit->sendMIDI(0x90, note, velocity, due);
    } else {
        synth_->noteOn(trackIndex, note, velocity, due);
    }
}

void MIDIManager::stopOnTrackSound(int trackIndex, std::uint8_t note, MIDIClock::time_point due) {
    if (trackIndex < 0 || trackIndex >= kTrackCount) {
        synth_->noteOff(InternalSynth::rhythmAudition, note, due);
        return;
    }
    // The note-off goes to both the unit and the sampler, so a note started before a unit was
    // installed or removed still ends.
    if (auto unit = currentTrackAUUnit(trackIndex)) unit->sendMIDI(0x80, note, 0, due);
    synth_->noteOff(trackIndex, note, due);
}

void MIDIManager::sendTrackNoteOn(int trackIndex, std::uint8_t channel, std::uint8_t note,
                                  std::uint8_t velocity, int port, bool sendMIDI, bool sendInternal,
                                  MIDIClock::time_point due) {
    const std::uint8_t n = clamp7(note), v = clamp7(velocity);
    if (sendMIDI) sendRawMIDI(message(0x90, channel, n, v), port, due);
    // Only note-ons depend on the switch. Note-offs always go out, so notes do not hang when it is
    // turned off.
    if (sendInternal && internalAudioOn_) startOnTrackSound(trackIndex, n, v, due);
}

void MIDIManager::sendTrackNoteOff(int trackIndex, std::uint8_t channel, std::uint8_t note, int port,
                                   bool sendMIDI, bool sendInternal, MIDIClock::time_point due) {
    const std::uint8_t n = clamp7(note);
    if (sendMIDI) sendRawMIDI(message(0x80, channel, n, 0), port, due);
    if (sendInternal) stopOnTrackSound(trackIndex, n, due);
}

void MIDIManager::auditionTrackNote(int trackIndex, const Track& track, std::uint8_t note,
                                    std::uint8_t velocity, double duration) {
    // The sampler is configured first, so the audition plays with the track's instrument and
    // volume.
    configureTrackSampler(trackIndex, track.internalInstrument, track.internalVolume);
    const std::uint8_t n = clamp7(note), v = clamp7(velocity);
    const int port = routingPort(track.midiPort);
    sendRawMIDI(message(0x90, track.channel, n, v), port);
    if (internalAudioOn_) startOnTrackSound(trackIndex, n, v, MIDIClock::now());

    // A duration that is not a number, negative or absurdly long is held
    // within what a timer can wait.
    const double ms = std::isnan(duration) ? 0.0 : std::clamp(duration * 1000.0, 0.0, 2.0e9);
    // The timer holds a shared reference, so the manager outlives the pending note-off.
    auto self = shared_from_this();
    QTimer::singleShot(static_cast<int>(ms), QCoreApplication::instance(),
                       [self, trackIndex, channel = track.channel, port, n] {
                           self->sendRawMIDI(message(0x80, channel, n, 0), port);
                           self->stopOnTrackSound(trackIndex, n, MIDIClock::now());
                       });
}

void MIDIManager::sendNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity, int port,
                             std::optional<float> previewVolume) {
    // With a preview volume, the note goes to the rhythm audition path instead of track 0.
    if (previewVolume) {
        sendRhythmNoteOn(channel, note, velocity, port, previewVolume);
        return;
    }
    const std::uint8_t n = clamp7(note), v = clamp7(velocity);
    const auto now = MIDIClock::now();
    sendRawMIDI(message(0x90, channel, n, v), port, now);
    if (internalAudioOn_) startOnTrackSound(0, n, v, now);
}

void MIDIManager::sendNoteOff(std::uint8_t channel, std::uint8_t note, int port) {
    sendTrackNoteOff(0, channel, note, port, true, true);
}

void MIDIManager::sendPreviewNoteOn(int hostTrack, int samplerNode, std::uint8_t channel,
                                    std::uint8_t note, std::uint8_t velocity, int port,
                                    std::optional<float> previewVolume, MIDIClock::time_point due) {
    const std::uint8_t n = clamp7(note), v = clamp7(velocity);
    if (!previewVolume) {
        sendRawMIDI(message(0x90, channel, n, v), port, due);
        if (!internalAudioOn_) return;
        if (auto unit = currentTrackAUUnit(hostTrack)) {
            unit->sendMIDI(0x90, n, v, due);
        } else {
            // Without a preview volume the node plays at full mixer gain.
            synth_->setNodeVolume(samplerNode, 1.0f);
            synth_->noteOn(samplerNode, n, v, due);
        }
        return;
    }
    const float p = clampVolume(*previewVolume, 0.0f);
    // A preview volume of 0.005 or less plays nothing.
    if (p <= 0.005f) return;
    // Example: p 0.5 and velocity 100 give 50, and p 0.006 with velocity 1 rounds to 0 and is
    // raised to 1. Outputs and the unit get the scaled velocity, while the sampler keeps the
    // velocity and takes p as its node volume.
    const auto w = static_cast<std::uint8_t>(std::clamp<long>(std::lround(p * v), 1, 127));
    sendRawMIDI(message(0x90, channel, n, w), port, due);
    if (!internalAudioOn_) return;
    if (auto unit = currentTrackAUUnit(hostTrack)) {
        unit->sendMIDI(0x90, n, w, due);
    } else {
        synth_->setNodeVolume(samplerNode, p);
        synth_->noteOn(samplerNode, n, v, due);
    }
}

void MIDIManager::sendPreviewNoteOff(int hostTrack, int samplerNode, std::uint8_t channel,
                                     std::uint8_t note, int port, MIDIClock::time_point due) {
    const std::uint8_t n = clamp7(note);
    sendRawMIDI(message(0x80, channel, n, 0), port, due);
    if (auto unit = currentTrackAUUnit(hostTrack)) unit->sendMIDI(0x80, n, 0, due);
    synth_->noteOff(samplerNode, n, due);
}

void MIDIManager::sendRhythmNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                   int port, std::optional<float> previewVolume, MIDIClock::time_point due) {
    // Rhythm previews play on track 2's hosted unit when there is one.
    sendPreviewNoteOn(2, InternalSynth::rhythmAudition, channel, note, velocity, port, previewVolume, due);
}

void MIDIManager::sendRhythmNoteOff(std::uint8_t channel, std::uint8_t note, int port, MIDIClock::time_point due) {
    sendPreviewNoteOff(2, InternalSynth::rhythmAudition, channel, note, port, due);
}

void MIDIManager::sendPercussionNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                       int port, std::optional<float> previewVolume, MIDIClock::time_point due) {
    // Percussion previews play on track 3's hosted unit when there is one.
    sendPreviewNoteOn(3, InternalSynth::percussionAudition, channel, note, velocity, port, previewVolume, due);
}

void MIDIManager::sendPercussionNoteOff(std::uint8_t channel, std::uint8_t note, int port,
                                        MIDIClock::time_point due) {
    sendPreviewNoteOff(3, InternalSynth::percussionAudition, channel, note, port, due);
}

void MIDIManager::playMetronomeClick(bool accent, MIDIClock::time_point due) {
    const std::uint8_t note = accent ? 88 : 81;
    const std::uint8_t velocity = accent ? 115 : 85;
    // The metronome node is fed directly, without the switch or the MIDI outputs.
    synth_->noteOn(InternalSynth::metronome, note, velocity, due);
    // The graph holds the note-off until it is due, 0.05 s later.
    synth_->noteOff(InternalSynth::metronome, note, due + std::chrono::milliseconds(50));
}

void MIDIManager::sendAllNotesOff(std::optional<std::uint8_t> channel, std::optional<int> port) {
    const auto now = MIDIClock::now();
    // A given channel is clamped to 1…16. Without one, all sixteen channels get the controller.
    const int first = channel ? clampChannel(*channel) : 1;
    const int last = channel ? first : 16;
    for (int c = first; c <= last; ++c)
        sendRawMIDI(message(0xB0, static_cast<std::uint8_t>(c), kAllNotesOff, 0), port.value_or(0), now);
    // The audition and track samplers are silenced, but the metronome node is not.
    for (int node : {int(InternalSynth::rhythmAudition), int(InternalSynth::percussionAudition), 0, 1, 2, 3})
        synth_->controlChange(node, kAllNotesOff, 0, now);
    for (int t = 0; t < kTrackCount; ++t) {
        if (auto unit = currentTrackAUUnit(t)) {
            unit->sendMIDI(0xB0, kAllNotesOff, 0, now);
            // Units also get All Sound Off, so their release tails stop too.
            unit->sendMIDI(0xB0, kAllSoundOff, 0, now);
        }
    }
}

void MIDIManager::stopTrackMIDINotes(std::uint8_t channel, int port) {
    sendRawMIDI(message(0xB0, channel, kAllNotesOff, 0), port);
}

void MIDIManager::sendExportNoteOn(int trackIndex, std::uint8_t note, std::uint8_t velocity,
                                   MIDIClock::time_point due) {
    if (trackIndex < 0 || trackIndex >= kTrackCount) return;
    // Export notes go only to the track's sound. They skip the MIDI outputs and the internal-audio
    // switch.
    startOnTrackSound(trackIndex, clamp7(note), clamp7(velocity), due);
}

void MIDIManager::sendExportNoteOff(int trackIndex, std::uint8_t note, MIDIClock::time_point due) {
    if (trackIndex < 0 || trackIndex >= kTrackCount) return;
    stopOnTrackSound(trackIndex, clamp7(note), due);
}

void MIDIManager::strum(std::vector<int> frets, std::uint8_t channel, int port, std::uint32_t speedMs,
                        int trackIndex) {
    strums_.strum(frets, channel, port, speedMs, trackIndex);
}

// ---------------------------------------------------------------------------
// Internal samplers

void MIDIManager::loadSampler(int node, SamplerConfig config) {
    // Without a sound bank only the gain is set, and the program is not loaded.
    if (synth_->hasSoundBank()) synth_->loadInstrument(node, config.bankMSB, config.program);
    synth_->setSamplerGain(node, samplerGainBoostDB);
}

bool MIDIManager::isInternalSoundReady() const { return synth_->isSoundBankReady(); }

void MIDIManager::setupInternalSynth() {
    synth_->setNodeVolume(InternalSynth::rhythmAudition, clampVolume(rhythmPreviewVolume_, 0.85f));
    synth_->setNodeVolume(InternalSynth::percussionAudition, clampVolume(percussionPreviewVolume_, 0.85f));
    // Each track node starts at 0.85. configureTrackSampler later applies the track's own volume.
    for (int t = 0; t < kTrackCount; ++t) synth_->setNodeVolume(t, 0.85f);

    if (synth_->hasSoundBank()) {
        constexpr SamplerConfig guitar{121, 24};
        loadSampler(InternalSynth::rhythmAudition, guitar);
        // Remembered so that configureTrackSampler reloads the audition sampler only when track
        // 2's instrument differs.
        loadedAuditionConfig_ = guitar;
        loadSampler(InternalSynth::percussionAudition, {120, 0});
        const std::array<InternalInstrument, kTrackCount> defaults{
            InternalInstrument::gutGuitar, InternalInstrument::piano, InternalInstrument::gutGuitar,
            InternalInstrument::pandeiro};
        for (int t = 0; t < kTrackCount; ++t) {
            const SamplerConfig config{bankMSB(defaults[t]), gmProgram(defaults[t])};
            loadSampler(t, config);
            // Recorded so that the first configureTrackSampler with the same instrument does not
            // reload.
            loadedTrackConfigs_[t] = config;
        }
        loadSampler(InternalSynth::metronome, {121, 115});
    }
    updateVolume();
    // It starts with the outputs (startOutputs).
}

void MIDIManager::configureTrackSampler(int trackIndex, InternalInstrument instrument, float volume) {
    if (trackIndex < 0 || trackIndex >= kTrackCount) return;
    // A volume that is not a number falls back to the track default, and the value is kept for a
    // hosted instrument's mixer.
    const float v = clampVolume(volume, Track::kDefaultInternalVolume);
    synth_->setNodeVolume(trackIndex, v);
    trackAUVolumes_[trackIndex] = v;
    if (auto& engine = trackAUEngines_[trackIndex]) engine->setMixerVolume(v);

    const SamplerConfig config{bankMSB(instrument), gmProgram(instrument)};
    const auto now = MIDIClock::now();
    // Reloads only on change. Held notes are cut first, so none keeps sounding with the old
    // program.
    if (loadedTrackConfigs_[trackIndex] != config) {
        synth_->controlChange(trackIndex, kAllNotesOff, 0, now);
        loadSampler(trackIndex, config);
        loadedTrackConfigs_[trackIndex] = config;
    }
    // Track 2's instrument also drives the rhythm audition sampler, which sendRhythmNoteOn plays.
    if (trackIndex == 2 && loadedAuditionConfig_ != config) {
        synth_->controlChange(InternalSynth::rhythmAudition, kAllNotesOff, 0, now);
        loadSampler(InternalSynth::rhythmAudition, config);
        loadedAuditionConfig_ = config;
    }
}

void MIDIManager::syncTrackSamplers(const std::vector<Track>& tracks) {
    // Tracks beyond the fourth have no sampler and are ignored.
    for (std::size_t i = 0; i < tracks.size() && i < kTrackCount; ++i)
        configureTrackSampler(static_cast<int>(i), tracks[i].internalInstrument, tracks[i].internalVolume);
}

void MIDIManager::stopTrackInternalNotes(int trackIndex) {
    if (trackIndex < 0 || trackIndex >= kTrackCount) return;
    const auto now = MIDIClock::now();
    synth_->controlChange(trackIndex, kAllNotesOff, 0, now);
    if (auto unit = currentTrackAUUnit(trackIndex)) {
        unit->sendMIDI(0xB0, kAllNotesOff, 0, now);
        unit->sendMIDI(0xB0, kAllSoundOff, 0, now);
    }
}

void MIDIManager::updateVolume() {
    // A stored master volume that is not a number or lies outside 0…1 would
    // reach the mix unbounded; it is held within range here.
    const float master = clampVolume(masterVolume.get(), 0.8f);
    // With the switch off, the master gain is 0 for the samplers and for every hosted engine.
    const float v = internalAudioEnabled.get() ? master : 0.0f;
    synth_->setMasterVolume(v);
    for (auto& engine : trackAUEngines_)
        if (engine) engine->setMasterVolume(v);
}

void MIDIManager::setRhythmPreviewVolume(float volume) {
    // The raw value is stored. The node gets it clamped, and NaN gives 0.
    rhythmPreviewVolume_ = volume;
    synth_->setNodeVolume(InternalSynth::rhythmAudition, clampVolume(volume, 0.0f));
}

void MIDIManager::setPercussionPreviewVolume(float volume) {
    percussionPreviewVolume_ = volume;
    synth_->setNodeVolume(InternalSynth::percussionAudition, clampVolume(volume, 0.0f));
}

std::optional<SamplerConfig> MIDIManager::loadedTrackConfig(int trackIndex) const {
    if (trackIndex < 0 || trackIndex >= kTrackCount) return std::nullopt;
    return loadedTrackConfigs_[trackIndex];
}

float MIDIManager::trackAUVolume(int trackIndex) const {
    if (trackIndex < 0 || trackIndex >= kTrackCount) return 0.0f;
    return trackAUVolumes_[trackIndex];
}

// ---------------------------------------------------------------------------
// Shut-down

void MIDIManager::finishStrums() { strums_.finish(); }

bool MIDIManager::shutdownForAppTermination() {
    // From here on restartSynthOutput does nothing, and queued loss and return handling stops.
    isShuttingDown_ = true;
    // Strums still sounding are released while every output is there.
    strums_.finish();
    waitForCatalogueScans();
    // Every track's load token is replaced with a fresh one.
    for (auto& [track, token] : trackAULoadTokens_) token = Uuid::random();
    loadingAUTrackIndices.set({});
    for (auto& [track, window] : std::exchange(trackAUWindows_, {}))
        if (window) window->close();

    const auto now = MIDIClock::now();
    for (int i = 0; i < kTrackCount; ++i) {
        std::shared_ptr<MIDIInstrumentUnit> unit;
        {
            std::lock_guard lock(auLock);
            unit = trackAUUnits_[i];
        }
        {
            std::lock_guard lock(auLock);
            trackAUUnits_[i].reset();
        }
        // The unit is silenced after it is removed from the table, so no new note reaches it from
        // the senders.
        if (unit) {
            unit->sendMIDI(0xB0, kAllNotesOff, 0, now);
            unit->sendMIDI(0xB0, kAllSoundOff, 0, now);
        }
        if (auto& engine = trackAUEngines_[i]) {
            // The engine takes the node out of its slot before it is dropped.
            engine->stop();
            engine.reset();
        }
        activeTrackAUDescriptors.mutate([i](auto& list) {
            if (static_cast<std::size_t>(i) < list.size()) list[i].reset();
        });
    }

    // All track and audition samplers get All Notes Off while the output still runs.
    for (int node : {0, 1, 2, 3, int(InternalSynth::rhythmAudition), int(InternalSynth::percussionAudition)})
        synth_->controlChange(node, kAllNotesOff, 0, now);

    // An earlier shut-down's release still waiting on the server is not joined by another.
    if (!waitForJackRelease()) return false;
    {
        std::lock_guard lock(releaseMutex_);
        // Set before the thread starts, so a waiter that comes right after sees the release in
        // progress.
        releasing_ = true;
    }
    jackRelease_ = std::thread([this] {
        // Each step that ends shows a server that still answers, however slowly.
        const auto stepEnded = [this] {
            std::lock_guard lock(releaseMutex_);
            ++releaseSteps_;
            releaseEnded_.notify_all();
        };
        // Each step ends by counting progress, so a slow but answering server keeps the waiter
        // waiting.
        stopJackWork();
        stepEnded();
        synth_->stop();
        stepEnded();
        // Deliveries still queued for external destinations go out before the
        // ports are disposed. The client goes first: it stops, then takes its
        // ports with it.
        midiSendQueue_.sync([] {});
        stepEnded();
        for (std::atomic<MIDIRef>* ref :
             {&midiClient_, &outputPort_, &outEndpoint1_, &outEndpoint2_, &outEndpoint3_, &outEndpointLegacy_}) {
            // The client is disposed first and takes its ports with it. Each ref is then cleared,
            // so the destructor skips them.
            if (MIDIRef r = ref->exchange(0)) backend_->dispose(r);
            stepEnded();
        }
        {
            std::lock_guard lock(releaseMutex_);
            releasing_ = false;
        }
        releaseEnded_.notify_all();
    });
    // Returns false when a step stalls past the limit. The thread then goes on, and hasLetGoOfJack
    // tells when it is done.
    return waitForJackRelease();
}

bool MIDIManager::waitForJackRelease() {
    {
        std::unique_lock lock(releaseMutex_);
        // The wait restarts whenever a step ends, so it gives up only after kJackReleaseLimit
        // without progress.
        for (;;) {
            const std::uint64_t steps = releaseSteps_;
            if (!releaseEnded_.wait_for(lock, kJackReleaseLimit,
                                        [&] { return !releasing_ || releaseSteps_ != steps; }))
                return false;
            // Progress without the end loops back for another full limit.
            if (!releasing_) break;
        }
    }
    // Joined only once the thread has cleared releasing_. When no release was running, this
    // returns true at once.
    if (jackRelease_.joinable()) jackRelease_.join();
    return true;
}

bool MIDIManager::hasLetGoOfJack() const {
    std::lock_guard lock(releaseMutex_);
    // False while a release thread still works on the JACK objects.
    return !releasing_;
}

}  // namespace quillaro
