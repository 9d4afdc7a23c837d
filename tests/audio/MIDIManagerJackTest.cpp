#include "audio/MIDIManager.h"

#include "support/CaseName.h"
#include "support/PrivateJackServer.h"
#include "support/RunMainQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <thread>

namespace quillaro {
namespace {

using testing::AudioCapture;
using testing::MIDIReceiver;
using testing::PrivateJackServer;

using testing::runMainQueueUntil;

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
    EXPECT_TRUE(manager->internalAudioEnabled.get());
    EXPECT_EQ(manager->serverMessage.get(), "JACKサーバーが応答しました: MIDIポートと内蔵音源の出力を開きました");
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
    // (A server just started may refuse the first client: the search opens
    // it a second later.)
    const auto told = [&](const std::string& text) {
        return runMainQueueUntil([&] { return !messages.empty() && messages.back() == text; }, 10000);
    };
    EXPECT_TRUE(told("内蔵音源の出力に失敗したためオフにしました (出力ポートを登録できませんでした)。"
                     "MIDIポートの作成に失敗しました (QuillaroOut3, Quillaro Out, QuillaroOutPort)"))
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

}  // namespace
}  // namespace quillaro

