#include "platform/JackMIDIBackend.h"

#include "support/PrivateJackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <thread>
#include <mutex>
#include <set>

namespace quillaro {
namespace {

using testing::MIDIReceiver;
using testing::PrivateJackServer;
using testing::waitFor;

class JackMIDIBackendTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << "jackd did not start: " << server.log(); }

    // Opens the client and the five ports the sound engine uses.
    void openPorts() {
        ASSERT_EQ(backend.createClient("QuillaroClient", [this](MIDINotification n) { note(n); }, client), 0);
        for (const char* name : {"QuillaroOut1", "QuillaroOut2", "QuillaroOut3", "Quillaro Out"}) {
            MIDIRef ref = 0;
            ASSERT_EQ(backend.createSource(client, name, ref), 0) << name;
            sources.push_back(ref);
        }
        ASSERT_EQ(backend.createOutputPort(client, "QuillaroOutPort", outPort), 0);
    }

    void note(MIDINotification n) {
        std::lock_guard lock(mutex);
        notifications.push_back(n);
    }
    int count(MIDINotification n) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(notifications.begin(), notifications.end(), n));
    }

    static std::set<std::string> midiOutputsOf(jack_client_t* c, const std::string& clientName) {
        std::set<std::string> names;
        const char** ports = jack_get_ports(c, (clientName + ":").c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        for (int i = 0; ports && ports[i]; ++i) names.insert(ports[i]);
        if (ports) jack_free(ports);
        return names;
    }

    PrivateJackServer server;
    JackMIDIBackend backend;
    MIDIRef client = 0;
    std::vector<MIDIRef> sources;
    MIDIRef outPort = 0;
    std::mutex mutex;
    std::vector<MIDINotification> notifications;
};

TEST_F(JackMIDIBackendTest, FivePortsAppearAndReceiversGetTheBytes) {
    openPorts();
    MIDIReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    EXPECT_EQ(midiOutputsOf(receiver.client(), "QuillaroClient"),
              (std::set<std::string>{"QuillaroClient:QuillaroOut1", "QuillaroClient:QuillaroOut2",
                                     "QuillaroClient:QuillaroOut3", "QuillaroClient:Quillaro Out",
                                     "QuillaroClient:QuillaroOutPort"}));

    ASSERT_TRUE(receiver.connectFrom("QuillaroClient:QuillaroOut2"));
    const std::uint8_t on[] = {0x91, 62, 90};
    const std::uint8_t elsewhere[] = {0x90, 1, 1};
    backend.received(sources[1], on, MIDIClock::now());
    backend.received(sources[0], elsewhere, MIDIClock::now());  // not connected
    ASSERT_TRUE(waitFor([&] { return receiver.count() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto events = receiver.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data(), (std::vector<std::uint8_t>{0x91, 62, 90}));
}

TEST_F(JackMIDIBackendTest, OutputPortFollowsTheChosenDestinations) {
    openPorts();
    MIDIReceiver a("deviceA"), b("deviceB");
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_TRUE(waitFor([&] { return backend.destinations().size() == 2; }));
    const auto dests = backend.destinations();
    EXPECT_EQ(dests[0].name, "deviceA:in");
    EXPECT_NE(dests[0].uniqueId, 0);
    EXPECT_NE(dests[0].uniqueId, dests[1].uniqueId);
    EXPECT_GE(count(MIDINotification::setupChanged), 2);

    const std::uint8_t first[] = {0x90, 60, 100};
    const std::uint8_t both[] = {0x90, 61, 100};
    const MIDIRef onlyA[] = {dests[0].ref};
    const MIDIRef all[] = {dests[0].ref, dests[1].ref};
    backend.send(outPort, onlyA, first, MIDIClock::now());
    backend.send(outPort, all, both, MIDIClock::now());
    ASSERT_TRUE(waitFor([&] { return a.count() >= 2 && b.count() >= 1; }))
        << a.count() << " " << b.count() << " connected to A: " << jack_port_connected(jack_port_by_name(a.client(), a.portName().c_str()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(a.count(), 2u);
    ASSERT_EQ(b.count(), 1u);  // each message once per destination
    EXPECT_EQ(b.events()[0].data(), (std::vector<std::uint8_t>{0x90, 61, 100}));
}

// Written at the first frame of its cycle: played as soon as it could be,
// after the server or our client was held up.
bool writtenLate(const MIDIReceiver::Event& e) { return e.frame == e.cycleFrame; }

TEST_F(JackMIDIBackendTest, MessagesKeepTheSpacingOfTheirDueTimes) {
    openPorts();
    MIDIReceiver receiver;
    ASSERT_TRUE(receiver.connectFrom("QuillaroClient:QuillaroOut1"));
    // Sent all at once, due 10 ms apart: they must not arrive stacked in one
    // cycle. (Exact timing is measured by bench_midi_timing.)
    const auto base = MIDIClock::now() + std::chrono::milliseconds(200);
    const std::uint8_t msg[] = {0x90, 60, 100};
    for (int i = 0; i < 4; ++i) backend.received(sources[0], msg, base + std::chrono::milliseconds(10 * i));
    ASSERT_TRUE(waitFor([&] { return receiver.count() >= 4; }));
    const auto events = receiver.events();
    const auto dueUs = std::chrono::duration_cast<std::chrono::microseconds>(base.time_since_epoch() + kOutputLatency);
    for (int i = 0; i < 4; ++i) {
        // Never before its time; one that a busy moment held up (the server
        // or our client) plays as late as it came, at its cycle's first frame.
        EXPECT_GE(MIDIReceiver::heardUs(events[i]), double(dueUs.count()) + 10'000.0 * i - 1000) << i;
        if (i == 0 || writtenLate(events[i]) || writtenLate(events[i - 1])) continue;
        const double gapMs = static_cast<double>(events[i].timeUs - events[i - 1].timeUs) / 1000.0;
        EXPECT_GT(gapMs, 5.0) << i;
        EXPECT_LT(gapMs, 15.0) << i;
    }
}

TEST_F(JackMIDIBackendTest, MessagesKeepTheServersFrameTimesWhileItCatchesUpWithALateCycle) {
    openPorts();
    MIDIReceiver receiver;
    ASSERT_TRUE(receiver.connectFrom("QuillaroClient:QuillaroOut1"));
    // Once the server has been held up, its estimate of when its cycles
    // begin takes seconds to settle, lying behind and then ahead of the
    // callbacks, while its frames go on at the sample rate. Messages due over
    // those seconds must still land at frames as far apart as their due
    // times (but where the server stood still again in between, as on a busy
    // machine: its frames lack that time).
    server.pause(std::chrono::milliseconds(100));
    constexpr int kCount = 200;
    constexpr double kSpacingUs = 20'000;
    const auto base = MIDIClock::now() + std::chrono::milliseconds(50);
    for (int i = 0; i < kCount; ++i) {
        // The note and velocity tell the message's place in the run.
        const std::uint8_t msg[] = {0x90, std::uint8_t(i % 128), std::uint8_t(1 + i / 128)};
        backend.received(sources[0], msg, base + std::chrono::microseconds(std::int64_t(kSpacingUs) * i));
    }
    // A busy machine may hold the server up again for long: the messages then
    // long overdue are not played, and the backend says which.
    const auto place = [](const std::uint8_t* bytes) { return bytes[1] + 128 * (bytes[2] - 1); };
    const auto droppedCount = [&] { return backend.droppedNoteOns(sources[0]).size(); };
    ASSERT_TRUE(waitFor([&] { return receiver.count() + droppedCount() >= std::size_t(kCount); },
                        std::chrono::milliseconds(10'000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<MIDIReceiver::Event> byPlace(kCount);
    std::vector<int> heard(kCount), dropped(kCount);
    for (const auto& e : receiver.events()) {
        byPlace[place(e.bytes.data())] = e;
        ++heard[place(e.bytes.data())];
    }
    for (const auto& bytes : backend.droppedNoteOns(sources[0])) ++dropped[place(bytes.data())];
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(heard[i] + dropped[i], 1) << "message " << i << " heard " << heard[i] << ", dropped " << dropped[i];
    if (droppedCount() > 0) {
        EXPECT_GT(backend.longStalls(), 0u) << "dropped without a long stall";
    }
    // How late each message was heard, in microseconds: the steady-clock time
    // of its frame (its cycle was read at readUs, at or after the cycle
    // began) less its due time and the output latency. Never early. A message
    // written late, at its cycle's first frame, after the server or the
    // client stood still: no later than the scheduler plays a late note-on
    // (a stall of up to kLongStall) and a cycle more, less the receiver's
    // own delay in reading that cycle (on a busy machine, tens of ms). The
    // others are placed by their due time, late only by how long the
    // receiver took to read their cycle: on a busy machine too, some cycle
    // is read within half the output latency of its start (every read of
    // one run came 7.9 ms late), so a least lateness past that shows a
    // constant offset such as a latency counted twice. And while the server
    // does not stand still their frames keep the spacing of their due times:
    // each run of them (split where it stood still, as its frames lack that
    // time, or at a message written late) lies at one offset from its due
    // times, which shows a drift or a swing with the server's estimate of its
    // cycle times.
    const auto baseUs = std::chrono::duration_cast<std::chrono::microseconds>(base.time_since_epoch()).count()
                        + std::int64_t(kOutputLatency.count());
    const auto latenessUs = [&](int i) {
        return MIDIReceiver::heardUs(byPlace[i]) - double(baseUs) - kSpacingUs * i;
    };
    const auto frameOffsetUs = [&](int i) { return double(byPlace[i].frame) / 48 * 1000 - kSpacingUs * i; };
    // How long after its cycle began the receiver read it, as far as the
    // cycles read next tell: on a busy machine its own read comes late too.
    const auto cycles = receiver.cycles();
    const auto readDelayUs = [&](const MIDIReceiver::Event& e) {
        const auto lagUs = [](const MIDIReceiver::Cycle& c) { return double(c.readUs) - double(c.frame) / 48 * 1000; };
        const auto at = std::find_if(cycles.begin(), cycles.end(), [&](const auto& c) { return c.frame == e.cycleFrame; });
        if (at == cycles.end())
            return 0.0;
        double least = lagUs(*at);
        for (auto c = at; c != cycles.end() && c - at <= 8; ++c)
            least = std::min(least, lagUs(*c));
        return lagUs(*at) - least;
    };
    constexpr double kEarlyUs = 1000, kPromptUs = kOutputLatency.count() / 2.0, kFrameUs = 200;
    constexpr double kLateUs = 100'000 + 2 * 256 / 48.0 * 1000 + 10'000;
    double leastUs = 1e9;
    int compared = 0, runs = 0;
    std::vector<std::string> off;
    for (int i = 0, runStart = -1; i < kCount; ++i) {
        if (!heard[i]) {
            runStart = -1;
            continue;
        }
        const double lateUs = latenessUs(i);
        EXPECT_GE(lateUs, -kEarlyUs) << "message " << i << " early";
        if (writtenLate(byPlace[i])) {
            EXPECT_LE(lateUs - readDelayUs(byPlace[i]), kLateUs) << "message " << i;
            runStart = -1;
            continue;
        }
        leastUs = std::min(leastUs, lateUs);
        if (runStart < 0 || MIDIReceiver::stoodStillMs(byPlace[i - 1], byPlace[i]) > 2) {
            runStart = i;
            ++runs;
            continue;
        }
        ++compared;
        const double apartUs = frameOffsetUs(i) - frameOffsetUs(runStart);
        if (std::abs(apartUs) > kFrameUs) {
            // The server stood still where the receiver, itself read late on
            // a busy machine, did not see it: a new run starts. A drift or a
            // swing makes many such steps.
            off.push_back("message " + std::to_string(i) + ": " + std::to_string(apartUs) + " us from message "
                          + std::to_string(runStart));
            runStart = i;
            ++runs;
        }
    }
    EXPECT_LE(leastUs, kPromptUs) << "least lateness";
    std::printf("least lateness %.0f us; %d messages compared in %d runs, %zu steps: %s\n", leastUs, compared, runs,
                off.size(), ::testing::PrintToString(off).c_str());
    EXPECT_GT(compared, kCount / 2);
    EXPECT_LE(off.size(), 3u) << ::testing::PrintToString(off);
}

// What is sent on the way out (the last note-offs, an all-notes-off)
// reaches the receivers before the client closes, also the messages still
// held for their due time, through a virtual source and the output port.
TEST_F(JackMIDIBackendTest, MessagesSentJustBeforeTheClientIsDisposedAllArrive) {
    openPorts();
    MIDIReceiver receiver, device("device");
    ASSERT_TRUE(receiver.connectFrom("QuillaroClient:QuillaroOut1"));
    MIDIRef toDevice[] = {0};
    ASSERT_TRUE(waitFor([&] {
        for (const auto& d : backend.destinations())
            if (d.name == "device:in") toDevice[0] = d.ref;
        return toDevice[0] != 0;
    }));
    const std::uint8_t connect[] = {0xB0, 7, 100};
    backend.send(outPort, toDevice, connect, MIDIClock::now());
    ASSERT_TRUE(waitFor([&] { return device.count() == 1; }));

    constexpr int kCount = 64;
    const auto now = MIDIClock::now();
    for (int i = 0; i < kCount; ++i) {
        const std::uint8_t off[] = {0x80, std::uint8_t(i), 0};
        const auto due = now + std::chrono::milliseconds(i);  // over the next 64 ms
        backend.received(sources[0], off, due);
        backend.send(outPort, toDevice, off, due);
    }
    backend.dispose(client);
    EXPECT_EQ(receiver.count(), std::size_t(kCount));
    EXPECT_EQ(device.count(), std::size_t(kCount + 1));
}

TEST_F(JackMIDIBackendTest, SurvivesAServerThatDiesAndPicksUpARestartedOne) {
    openPorts();
    server.stop(/*hard=*/true);
    ASSERT_TRUE(waitFor([&] { return count(MIDINotification::serverLost) == 1; }));
    EXPECT_FALSE(backend.isConnected());
    const std::uint8_t msg[] = {0x90, 60, 100};
    backend.received(sources[0], msg, MIDIClock::now());  // dropped, no crash
    EXPECT_TRUE(backend.destinations().empty());
    EXPECT_FALSE(backend.reconnect());  // no server to reach
    EXPECT_EQ(count(MIDINotification::serverLost), 1);

    ASSERT_TRUE(server.start()) << server.log();
    MIDIReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    EXPECT_TRUE(backend.destinations().empty()) << "listing never reconnects";
    ASSERT_TRUE(backend.reconnect());
    EXPECT_FALSE(backend.reconnect()) << "connected: nothing to do";
    const auto dests = backend.destinations();
    EXPECT_TRUE(backend.isConnected());
    EXPECT_EQ(count(MIDINotification::serverRestored), 1);
    ASSERT_EQ(dests.size(), 1u);
    EXPECT_EQ(midiOutputsOf(receiver.client(), "QuillaroClient").size(), 5u);

    ASSERT_TRUE(receiver.connectFrom("QuillaroClient:QuillaroOut1"));
    backend.received(sources[0], msg, MIDIClock::now());
    ASSERT_TRUE(waitFor([&] { return receiver.count() == 1; }));
}

TEST(JackMIDIBackendNoServer, ClientCreationFailsAndNothingIsListed) {
    PrivateJackServer server("quillaro-absent-" + std::to_string(::getpid()));  // never started
    JackMIDIBackend backend;
    MIDIRef client = 0;
    EXPECT_NE(backend.createClient("QuillaroClient", {}, client), 0);
    EXPECT_EQ(client, 0u);
    MIDIRef source = 0;
    EXPECT_NE(backend.createSource(client, "QuillaroOut1", source), 0);
    EXPECT_TRUE(backend.destinations().empty());
}

}  // namespace
}  // namespace quillaro
