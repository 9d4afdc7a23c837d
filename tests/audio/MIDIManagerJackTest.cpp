#include "audio/MIDIManager.h"

#include "audio/RecordingSynth.h"
#include "platform/JackMIDIBackend.h"
#include "support/CaseName.h"
#include "support/PrivateJackServer.h"
#include "support/RunMainQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <thread>

namespace quillaro {
namespace {

using testing::AudioCapture;
using testing::MIDIReceiver;
using testing::PrivateJackServer;

using testing::runMainQueueUntil;
using namespace std::chrono_literals;

std::set<std::string> midiOutputs(jack_client_t* c) {
    std::set<std::string> names;
    const char** ports = jack_get_ports(c, "QuillaroClient:", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    for (int i = 0; ports && ports[i]; ++i) names.insert(ports[i]);
    if (ports) jack_free(ports);
    return names;
}

// The five MIDI ports are there and a note reaches `receiver` through
// QuillaroOut1.
void expectPortsDeliver(MIDIManager& manager, MIDIReceiver& receiver) {
    ASSERT_TRUE(receiver.ok());
    EXPECT_EQ(midiOutputs(receiver.client()).size(), 5u);
    ASSERT_TRUE(receiver.connectFrom("QuillaroClient:QuillaroOut1"));
    manager.sendTrackNoteOn(0, 1, 64, 100, 1, true, false);
    ASSERT_TRUE(testing::waitFor([&] { return receiver.count() >= 1; }));
}

// Runs the main queue for `ms` milliseconds.
void runMainQueueFor(int ms) {
    runMainQueueUntil([] { return false; }, ms);
}

class MIDIManagerJackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << "jackd did not start: " << server.log();
        manager = MIDIManager::makeSystemManager();
        // A server just started may refuse the first client: the search
        // opens it a second later.
        ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }, 10000));
        ASSERT_TRUE(testing::waitFor([&] { return manager->isInternalSoundReady(); }, std::chrono::seconds(60)))
            << "the SoundFont loads";
        runMainQueueFor(50);  // what the start tells, before a test listens
    }
    void TearDown() override {
        if (manager) manager->shutdownForAppTermination();
        manager.reset();
    }

    PrivateJackServer server;
    std::shared_ptr<MIDIManager> manager;
};

TEST_F(MIDIManagerJackTest, TheFivePortsExistAndAReceiverGetsTheTrackNotes) {
    EXPECT_TRUE(manager->isVirtualPortActive.get());
    MIDIReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    EXPECT_EQ(midiOutputs(receiver.client()),
              (std::set<std::string>{"QuillaroClient:QuillaroOut1", "QuillaroClient:QuillaroOut2",
                                     "QuillaroClient:QuillaroOut3", "QuillaroClient:Quillaro Out",
                                     "QuillaroClient:QuillaroOutPort"}));
    ASSERT_TRUE(receiver.connectFrom("QuillaroClient:Quillaro Out"));
    manager->sendTrackNoteOn(3, 10, 38, 110, 3, true, false);
    manager->sendTrackNoteOff(3, 10, 38, 3, true, false);
    ASSERT_TRUE(testing::waitFor([&] { return receiver.count() >= 2; }));
    const auto events = receiver.events();
    EXPECT_EQ(events[0].data(), (std::vector<std::uint8_t>{0x99, 38, 110}));
    EXPECT_EQ(events[1].data(), (std::vector<std::uint8_t>{0x89, 38, 0}));
}

TEST_F(MIDIManagerJackTest, AChosenDestinationIsListedAndReceivesThroughTheOutputPort) {
    MIDIReceiver device("device");
    ASSERT_TRUE(device.ok());
    ASSERT_TRUE(runMainQueueUntil([&] { return manager->availableDestinations.get().size() == 6; }));
    const auto item = manager->availableDestinations.get()[5];
    EXPECT_EQ(item.name, "device:in");
    EXPECT_EQ(manager->lastMessage.get(), "MIDI送信先更新: 外部 1 件検出");
    manager->selectedDestinationId.set(item.id);
    manager->sendTrackNoteOn(0, 1, 60, 100, 1, true, false);
    ASSERT_TRUE(testing::waitFor([&] { return device.count() >= 1; }));
    EXPECT_EQ(device.events()[0].data(), (std::vector<std::uint8_t>{0x90, 60, 100}));
}

TEST_F(MIDIManagerJackTest, AServerKilledWhileRunningIsSurvivedAndARestartIsPickedUp) {
    ASSERT_TRUE(manager->isVirtualPortActive.get());
    server.stop(/*hard=*/true);
    ASSERT_TRUE(runMainQueueUntil([&] { return !manager->isVirtualPortActive.get(); }));
    // Nothing fails while the server is gone.
    manager->sendTrackNoteOn(0, 1, 60, 100, 1, true, true);
    manager->strum({-1, 3, 2, 0, 1, 0}, 1, 1, 1, 0);
    manager->refreshDestinations();
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager->isVirtualPortActive.get());

    ASSERT_TRUE(server.start()) << server.log();
    manager->refreshDestinations();  // the toolbar's rescan
    ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }));
    MIDIReceiver receiver;
    expectPortsDeliver(*manager, receiver);
}

// The server stops and starts again: with no rescan, the MIDI ports, the
// audio outputs with their connections and the internal sound come back by
// themselves, and the status line hears of the loss and of the return.
TEST_F(MIDIManagerJackTest, ARestartedServerIsReattachedWithoutARescan) {
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "terminated");
        std::vector<std::string> messages;
        auto watch = manager->serverMessage.subscribe([&](const std::string& m) { messages.push_back(m); });
        server.stop(signal == SIGKILL);
        ASSERT_TRUE(runMainQueueUntil([&] { return !manager->isVirtualPortActive.get(); }));
        ASSERT_TRUE(server.start()) << server.log();
        ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }, 10000));
        // The news of the outputs follows the ports on the main queue.
        ASSERT_TRUE(runMainQueueUntil([&] { return messages.size() >= 2; }));
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], "JACKサーバーが停止しました: MIDI出力と内蔵音源はサーバーが戻ると自動で再接続します");
        EXPECT_EQ(messages[1], "JACKサーバーに再接続しました: MIDIポートと内蔵音源の出力を元に戻しました");

        MIDIReceiver receiver;
        expectPortsDeliver(*manager, receiver);
        ASSERT_FALSE(HasFatalFailure());

        jack_port_t* left = jack_port_by_name(receiver.client(), "QuillaroClient:out_L");
        ASSERT_NE(left, nullptr);
        EXPECT_TRUE(jack_port_connected_to(left, "system:playback_1"));
        AudioCapture capture;
        ASSERT_TRUE(capture.connect("QuillaroClient:out_L", "QuillaroClient:out_R"));
        manager->strum({-1, 3, 2, 0, 1, 0}, 1, 1, 25, 0);
        EXPECT_TRUE(testing::waitFor([&] { return capture.soundingFrames() > 4800; }));
    }
}

// The server comes back at another rate: the internal sound is built again at
// that rate and heard, and the status line says so. At a rate the internal
// sound cannot play, the status line says that it is off and why, and the
// switch is off until a server it can play on returns.
TEST_F(MIDIManagerJackTest, AServerBackAtAnotherRateHasTheInternalSoundAtThatRateOrSaysItIsOff) {
    struct Return {
        int rate;
        bool heard;
    };
    for (const Return back : {Return{44100, true}, Return{192000, false}, Return{96000, true}}) {
        SCOPED_TRACE(std::to_string(back.rate) + " Hz");
        std::vector<std::string> messages;
        auto watch = manager->serverMessage.subscribe([&](const std::string& m) { messages.push_back(m); });
        server.stop(/*hard=*/true);
        ASSERT_TRUE(runMainQueueUntil([&] { return !manager->isVirtualPortActive.get(); }));
        server.setSampleRate(back.rate);
        ASSERT_TRUE(server.start()) << server.log();
        ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }, 10000));
        // The news of the outputs follows the ports on the main queue.
        ASSERT_TRUE(runMainQueueUntil([&] { return messages.size() >= 2; }));
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(manager->internalAudioEnabled.get(), back.heard);
        MIDIReceiver receiver;
        expectPortsDeliver(*manager, receiver);
        ASSERT_FALSE(HasFatalFailure());
        if (!back.heard) {
            EXPECT_EQ(messages[1], "JACKサーバーに再接続しました: 内蔵音源の出力に失敗したためオフにしました "
                                   "(サンプルレート 192000 Hz に未対応)。MIDIポートは元に戻しました");
            EXPECT_EQ(jack_port_by_name(receiver.client(), "QuillaroClient:out_L"), nullptr);
            continue;
        }
        EXPECT_EQ(messages[1], "JACKサーバーに再接続しました: MIDIポートと内蔵音源の出力を元に戻しました");
        AudioCapture capture;
        ASSERT_TRUE(capture.connect("QuillaroClient:out_L", "QuillaroClient:out_R"));
        manager->strum({-1, 3, 2, 0, 1, 0}, 1, 1, 25, 0);
        ASSERT_TRUE(testing::waitFor([&] { return capture.soundingFrames() > std::uint64_t(back.rate) / 5; }))
            << "peak " << capture.peak();
        EXPECT_GT(capture.peak(), 0.05f);
        EXPECT_LE(capture.peak(), 1.0f);
    }
}

TEST_F(MIDIManagerJackTest, AStrummedChordSoundsOnTheAudioOutputsWithoutClipping) {
    AudioCapture capture;
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect("QuillaroClient:out_L", "QuillaroClient:out_R"));
    manager->masterVolume.set(1.0f);
    manager->strum({-1, 3, 2, 0, 1, 0}, 1, 1, 25, 0);
    ASSERT_TRUE(testing::waitFor([&] { return capture.soundingFrames() > 4800; }))
        << "peak " << capture.peak();
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_GT(capture.peak(), 0.05f);
    EXPECT_LE(capture.peak(), 1.0f);
}

TEST(MIDIManagerLateJack, AServerStartedAfterTheProgramIsPickedUpByARescan) {
    PrivateJackServer server;
    auto manager = MIDIManager::makeSystemManager();
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->midiClient(), 0u);
    EXPECT_FALSE(manager->isVirtualPortActive.get());
    manager->sendTrackNoteOn(0, 1, 60, 100, 1, true, true);  // nothing to send to, no failure

    ASSERT_TRUE(server.start()) << server.log();
    manager->refreshDestinations();
    ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }));
    EXPECT_EQ(manager->lastMessage.get(), "仮想MIDIポート「QuillaroOut1」「Out2」「Out3」稼働中");
    MIDIReceiver receiver;
    ASSERT_TRUE(receiver.connectFrom("QuillaroClient:QuillaroOut2"));
    manager->sendTrackNoteOn(1, 2, 67, 90, 2, true, false);
    ASSERT_TRUE(testing::waitFor([&] { return receiver.count() >= 1; }));
    EXPECT_EQ(receiver.events()[0].data(), (std::vector<std::uint8_t>{0x91, 67, 90}));
    manager->shutdownForAppTermination();
}

// The first server found after the start runs at another rate than the one
// the internal sound was made for without a server: it is heard there.
TEST(MIDIManagerLateJack, AServerFirstFoundAtAnotherRateGetsTheInternalSound) {
    PrivateJackServer server;
    server.setSampleRate(44100);
    auto manager = MIDIManager::makeSystemManager();
    QCoreApplication::processEvents();
    ASSERT_TRUE(testing::waitFor([&] { return manager->isInternalSoundReady(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(server.start()) << server.log();
    manager->refreshDestinations();
    ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }));
    EXPECT_TRUE(runMainQueueUntil([&] {
        return manager->serverMessage.get() == "JACKサーバーが応答しました: MIDIポートと内蔵音源の出力を開きました";
    })) << manager->serverMessage.get();
    EXPECT_TRUE(manager->internalAudioEnabled.get());
    AudioCapture capture;
    ASSERT_TRUE(capture.connect("QuillaroClient:out_L", "QuillaroClient:out_R"));
    manager->strum({-1, 3, 2, 0, 1, 0}, 1, 1, 25, 0);
    EXPECT_TRUE(testing::waitFor([&] { return capture.soundingFrames() > 4410; })) << "peak " << capture.peak();
    manager->shutdownForAppTermination();
}

// How the start failed to open the program's client, and how a server then
// comes to answer. (Not a server held while the client registers and resumed
// later: when it drops that client, libjack frees the other clients of the
// process at its next open, the test's own among them.)
enum class Unreached {
    noServer,          // none runs; one is started 2 s later
    heldThenReplaced,  // held before the start, killed 2 s later, a new one started
};

struct UnreachedCase {
    std::string name;
    Unreached how;
};

class StartWithoutAClientTest : public ::testing::TestWithParam<UnreachedCase> {};

// A start that did not open its client looks for the server by itself, as
// after a lost one: with no rescan, every port comes up once a server answers
// and a note reaches a receiver. Until then the status line warns that there
// is no server.
TEST_P(StartWithoutAClientTest, FindsTheServerByItselfAndMakesEveryPort) {
    const UnreachedCase& c = GetParam();
    PrivateJackServer server;
    if (c.how == Unreached::heldThenReplaced) {
        ASSERT_TRUE(server.start()) << server.log();
        server.suspend();
    }
    const auto manager = MIDIManager::makeSystemManager();
    std::vector<std::string> messages;
    auto watch = manager->serverMessage.subscribe([&](const std::string& m) { messages.push_back(m); });
    const std::string noServer =
        "JACKサーバーが見つかりません: MIDI出力と内蔵音源はサーバーが見つかると自動で接続します";
    switch (c.how) {
    case Unreached::noServer:
        runMainQueueFor(2000);
        EXPECT_EQ(messages, std::vector<std::string>{noServer});
        ASSERT_TRUE(server.start()) << server.log();
        break;
    case Unreached::heldThenReplaced:
        runMainQueueFor(2000);
        server.stop(/*hard=*/true);
        ASSERT_TRUE(server.start()) << server.log();
        break;
    }
    ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }, 10000))
        << "the ports did not come up by themselves";
    ASSERT_TRUE(runMainQueueUntil([&] { return messages.size() >= 2; }));
    EXPECT_EQ(messages.back(), "JACKサーバーが応答しました: MIDIポートと内蔵音源の出力を開きました");
    EXPECT_NE(std::find(messages.begin(), messages.end(), noServer), messages.end())
        << "nothing said that there was no server";
    MIDIReceiver receiver;
    expectPortsDeliver(*manager, receiver);
    EXPECT_NE(jack_port_by_name(receiver.client(), "QuillaroClient:out_L"), nullptr) << "no internal sound";
    manager->shutdownForAppTermination();
}

INSTANTIATE_TEST_SUITE_P(Start, StartWithoutAClientTest,
                         ::testing::Values(UnreachedCase{"NoServer", Unreached::noServer},
                                           UnreachedCase{"HeldThenReplaced", Unreached::heldThenReplaced}),
                         test::CaseName());

// Ports the server did not take at the start are made when a server answers
// again, and the status line says only what exists: first which ports are
// missing, then that everything came back.
TEST(MIDIManagerPortsJack, PortsThatCouldNotBeMadeAreMadeWhenTheServerReturns) {
    PrivateJackServer server;
    server.setPortLimit(7);  // two of the program's seven ports
    ASSERT_TRUE(server.start()) << server.log();
    const auto manager = MIDIManager::makeSystemManager();
    std::vector<std::string> messages;
    auto watch = manager->serverMessage.subscribe([&](const std::string& m) { messages.push_back(m); });
    const auto told = [&](const std::string& text) {
        return runMainQueueUntil([&] { return !messages.empty() && messages.back() == text; }, 10000);
    };
    // A server just started may refuse the first client: the search opens it
    // a second later, and then says that the server answered.
    const std::string failed = "内蔵音源の出力に失敗したためオフにしました (出力ポートを登録できませんでした)。"
                               "MIDIポートの作成に失敗しました (QuillaroOut3, Quillaro Out, QuillaroOutPort)";
    EXPECT_TRUE(runMainQueueUntil(
        [&] {
            return !messages.empty() &&
                   (messages.back() == failed || messages.back() == "JACKサーバーが応答しました: " + failed);
        },
        10000))
        << (messages.empty() ? "" : messages.back());
    EXPECT_FALSE(manager->isVirtualPortActive.get());

    server.stop(/*hard=*/true);
    server.setPortLimit(0);
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }, 10000));
    EXPECT_TRUE(told("JACKサーバーに再接続しました: MIDIポートと内蔵音源の出力を元に戻しました"))
        << messages.back();
    EXPECT_TRUE(manager->internalAudioEnabled.get());
    MIDIReceiver receiver;
    expectPortsDeliver(*manager, receiver);
    ASSERT_FALSE(HasFatalFailure());
    MIDIReceiver merged("merged");
    ASSERT_TRUE(merged.connectFrom("QuillaroClient:Quillaro Out"));
    manager->sendTrackNoteOn(0, 1, 67, 100, 1, true, false);
    EXPECT_TRUE(testing::waitFor([&] { return merged.count() >= 1; }));
    manager->shutdownForAppTermination();
}

// A client that holds `count` ports of the server while it lives.
class PortFiller {
public:
    explicit PortFiller(int count) {
        jack_status_t status{};
        client_ = jack_client_open("filler", JackNoStartServer, &status);
        for (int i = 0; client_ && i < count; ++i)
            if (jack_port_register(client_, ("held" + std::to_string(i)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                   JackPortIsOutput, 0))
                ++held_;
    }
    ~PortFiller() {
        if (client_) jack_client_close(client_);
    }
    int held() const { return held_; }

private:
    jack_client_t* client_ = nullptr;
    int held_ = 0;
};

// A returning server that has no room for a port the program kept: the status
// line names it, with the internal sound that found no room either, and a
// rescan once there is room makes them all (the sound's outputs included) and
// says so only then.
TEST(MIDIManagerPortsJack, AKeptPortAReturningServerHasNoRoomForIsNamedAndARescanMakesItOnceThereIsRoom) {
    PrivateJackServer server;
    ASSERT_TRUE(server.start()) << server.log();
    const auto manager = MIDIManager::makeSystemManager();
    ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }, 10000));
    std::vector<std::string> messages;
    auto watch = manager->serverMessage.subscribe([&](const std::string& m) { messages.push_back(m); });
    const auto told = [&](const std::string& text) {
        return runMainQueueUntil([&] { return !messages.empty() && messages.back() == text; }, 10000);
    };

    // Room for four of the program's ports beside four of another client,
    // which takes them before the program's search (once a second) comes by;
    // when it goes, room for the rest and a receiver.
    server.setPortLimit(13);
    std::unique_ptr<PortFiller> filler;
    for (int attempt = 0; attempt < 5 && !(filler && filler->held() == 4); ++attempt) {
        filler.reset();
        server.stop(/*hard=*/true);
        ASSERT_TRUE(runMainQueueUntil([&] { return !manager->isVirtualPortActive.get(); }));
        ASSERT_TRUE(server.start()) << server.log();
        filler = std::make_unique<PortFiller>(4);
    }
    ASSERT_EQ(filler->held(), 4) << "the program came first every time";
    EXPECT_TRUE(told("JACKサーバーに再接続しました: 内蔵音源の出力に失敗したためオフにしました "
                     "(出力ポートを登録できませんでした)。MIDIポートの作成に失敗しました (QuillaroOutPort)"))
        << (messages.empty() ? "" : messages.back());
    EXPECT_FALSE(manager->internalAudioEnabled.get());

    filler.reset();
    manager->refreshDestinations();  // the toolbar's rescan
    EXPECT_TRUE(told("MIDIポートと内蔵音源の出力をすべて作成しました")) << messages.back();
    EXPECT_TRUE(manager->internalAudioEnabled.get());
    MIDIReceiver receiver;
    expectPortsDeliver(*manager, receiver);
    ASSERT_FALSE(HasFatalFailure());
    for (const char* port : {"QuillaroClient:out_L", "QuillaroClient:out_R"})
        EXPECT_NE(jack_port_by_name(receiver.client(), port), nullptr) << port;
    manager->shutdownForAppTermination();
}

// Where the server goes while the program opens its outputs on it.
enum class LostAt {
    startsPorts,      // held from the opening of the start's client, killed 2 s later
    returnsPorts,     // a returning server held from the opening of the client, killed 2 s later
    lateStartsSound,  // a start that no longer waits: as the internal sound starts, after the ports
};

struct LostWhileOpeningCase {
    std::string name;
    LostAt at;
};

class ServerLostWhileOpeningTest : public ::testing::TestWithParam<LostWhileOpeningCase> {};

// A server lost while the program opens its outputs on it is told as lost and
// never as answered, and it is looked for again: with no rescan, a server
// that runs later gets every port.
TEST_P(ServerLostWhileOpeningTest, IsToldAsLostAndLookedForAgain) {
    const LostWhileOpeningCase& c = GetParam();
    PrivateJackServer server;
    ASSERT_TRUE(server.start()) << server.log();
    std::atomic<bool> started{false};   // the start has opened its client
    std::atomic<bool> lost{false};      // the first server is gone: a return is to be held
    std::atomic<bool> returned{false};  // the returning server runs
    std::atomic<bool> held{false};
    auto backend = std::make_unique<JackMIDIBackend>([&](const std::string& name) {
        const bool first = !started;
        if (c.at == LostAt::lateStartsSound && first) std::this_thread::sleep_for(1200ms);
        const bool holdsReturn = c.at == LostAt::returnsPorts && lost && !held;
        if (holdsReturn) testing::waitFor([&] { return returned.load(); }, 20s);
        auto client = JackClient::open(name);
        if (!client) return client;
        started = true;
        // The ports that follow wait on the held server until it is killed.
        if ((c.at == LostAt::startsPorts && first) || holdsReturn) {
            server.suspend();
            held = true;
        }
        return client;
    });
    JackMIDIBackend* jack = backend.get();
    auto synth = std::make_unique<testing::RecordingSynth>();
    std::atomic<bool> soundStarted{false};
    if (c.at == LostAt::lateStartsSound)
        synth->onStart = [&] {
            if (soundStarted.exchange(true)) return;
            // The server is killed; the start goes on once the client has seen it go.
            const auto client = jack->jackClient();
            server.stop(/*hard=*/true);
            if (client) testing::waitFor([&] { return !client->isAlive(); });
        };
    const auto manager = std::make_shared<MIDIManager>(std::move(backend), std::move(synth));
    std::vector<std::string> messages;
    auto watch = manager->serverMessage.subscribe([&](const std::string& m) { messages.push_back(m); });
    const auto all = [&] {
        std::string text;
        for (const auto& m : messages) text += "\n" + m;
        return text;
    };
    const std::string stopped = "JACKサーバーが停止しました: MIDI出力と内蔵音源はサーバーが戻ると自動で再接続します";
    const auto stops = [&] { return std::count(messages.begin(), messages.end(), stopped); };

    if (c.at == LostAt::returnsPorts) {
        ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }, 10000));
        lost = true;
        server.stop(/*hard=*/true);
        ASSERT_TRUE(runMainQueueUntil([&] { return stops() == 1; })) << all();
        ASSERT_TRUE(server.start()) << server.log();
        returned = true;
    }
    if (c.at != LostAt::lateStartsSound) {
        ASSERT_TRUE(testing::waitFor([&] { return held.load(); }, 20s));
        std::this_thread::sleep_for(2s);
        server.stop(/*hard=*/true);
    }
    // What the opening posts is all queued before the main queue runs: news
    // of the outputs comes after the loss's.
    std::this_thread::sleep_for(c.at == LostAt::lateStartsSound ? 3s : 1s);
    ASSERT_TRUE(runMainQueueUntil([&] { return stops() == (c.at == LostAt::returnsPorts ? 2 : 1); }, 10000))
        << all();
    runMainQueueFor(2500);  // the search looks for the server twice
    EXPECT_EQ(messages.back(), stopped) << all();
    for (const std::string& m : messages)
        EXPECT_TRUE(m == stopped || m.starts_with("JACKサーバーが応答しません")) << "not a fact: " << m;
    EXPECT_FALSE(manager->isVirtualPortActive.get());

    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }, 10000))
        << "not looked for again" << all();
    EXPECT_TRUE(runMainQueueUntil([&] {
        return messages.back() == "JACKサーバーに再接続しました: MIDIポートと内蔵音源の出力を元に戻しました";
    })) << all();
    MIDIReceiver receiver;
    expectPortsDeliver(*manager, receiver);
    manager->shutdownForAppTermination();
}

INSTANTIATE_TEST_SUITE_P(Lost, ServerLostWhileOpeningTest,
                         ::testing::Values(LostWhileOpeningCase{"AsTheStartMakesItsPorts", LostAt::startsPorts},
                                           LostWhileOpeningCase{"AsAReturnMakesItsPorts", LostAt::returnsPorts},
                                           LostWhileOpeningCase{"AsALateStartsSoundStarts", LostAt::lateStartsSound}),
                         test::CaseName());

}  // namespace
}  // namespace quillaro

