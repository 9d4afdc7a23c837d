#include "platform/JackClient.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/SamplerNode.h"
#include "support/PrivateJackServer.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace quillaro {
namespace {

using namespace std::chrono_literals;
using testing::PrivateJackServer;
using testing::waitFor;

bool jackdInstalled()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (::access((dirs.substr(start, end - start) + "/jackd").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// A client with two audio inputs that records what reaches them.
class CaptureClient : public JackProcessHandler {
public:
    explicit CaptureClient(const std::string& server)
        : jack_(JackClient::open("capture", server))
    {
        if (!jack_) return;
        left_.resize(size_t(jack_->sampleRate()) * 6);
        right_.resize(left_.size());
        in_[0] = jack_port_register(jack_->handle(), "in_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in_[1] = jack_port_register(jack_->handle(), "in_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_->addProcessHandler(this);
    }
    ~CaptureClient() override
    {
        if (jack_) jack_->removeProcessHandler(this);
    }

    bool connect(const std::vector<std::string>& sources)
    {
        if (!jack_ || sources.size() != 2) return false;
        for (int i = 0; i < 2; ++i)
            if (jack_connect(jack_->handle(), sources[size_t(i)].c_str(), jack_port_name(in_[i])) != 0) return false;
        // The server publishes new connections at its next cycle.
        return waitFor([&] {
            return jack_port_connected_to(in_[0], sources[0].c_str()) && jack_port_connected_to(in_[1], sources[1].c_str());
        });
    }

    void process(const CycleClock& cycle) override
    {
        const auto* l = static_cast<const float*>(jack_port_get_buffer(in_[0], cycle.frames));
        const auto* r = static_cast<const float*>(jack_port_get_buffer(in_[1], cycle.frames));
        size_t at = recorded_.load(std::memory_order_relaxed);
        const size_t n = std::min<size_t>(cycle.frames, left_.size() - at);
        std::copy(l, l + n, left_.begin() + ptrdiff_t(at));
        std::copy(r, r + n, right_.begin() + ptrdiff_t(at));
        recorded_.store(at + n, std::memory_order_release);
    }

    size_t recorded() const { return recorded_.load(std::memory_order_acquire); }
    float peak(size_t from, size_t to) const
    {
        float p = 0.0f;
        for (size_t i = from; i < std::min(to, recorded()); ++i)
            p = std::max({p, std::fabs(left_[i]), std::fabs(right_[i])});
        return p;
    }

    // The period in frames of the tone heard on the left from `from` on: the
    // first peak of the autocorrelation that comes near the highest one
    // between `shortest` and `longest` frames (0 when nothing was recorded).
    double period(size_t from, size_t shortest, size_t longest) const
    {
        const size_t n = 8192;
        if (from + n + longest > recorded()) return 0.0;
        std::vector<double> r(longest + 2, 0.0);
        for (size_t lag = shortest - 1; lag <= longest + 1; ++lag)
            for (size_t i = from; i < from + n; ++i) r[lag] += double(left_[i]) * left_[i + lag];
        const double best = *std::max_element(r.begin() + ptrdiff_t(shortest), r.end() - 1);
        for (size_t lag = shortest; lag <= longest; ++lag)
            if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) return double(lag);
        return 0.0;
    }

private:
    std::shared_ptr<JackClient> jack_;
    jack_port_t* in_[2] = {nullptr, nullptr};
    std::vector<float> left_, right_;
    std::atomic<size_t> recorded_{0};
};

class CycleCounter : public JackProcessHandler {
public:
    void process(const CycleClock& cycle) override
    {
        frames = cycle.frames;
        if (cycles.load() == 0) first = cycle.start;
        last = cycle.start;
        cycles.fetch_add(1);
    }
    std::atomic<int> cycles{0};
    std::atomic<uint32_t> frames{0};
    std::chrono::steady_clock::time_point first, last;
};

class AudioGraphJack : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!jackdInstalled()) GTEST_SKIP() << "jackd is not installed";
    }

    // A new client opens on `server` and its cycles run.
    static void expectANewClientRuns(const PrivateJackServer& server)
    {
        auto jack = JackClient::open("QuillaroClient", server.name());
        ASSERT_NE(jack, nullptr);
        CycleCounter counter;
        ASSERT_TRUE(jack->addProcessHandler(&counter));
        EXPECT_TRUE(waitFor([&] { return counter.cycles.load() > 2; }));
        jack->removeProcessHandler(&counter);
    }
};

TEST_F(AudioGraphJack, OpeningWithoutServerGivesNoClientAndNoConsoleNoise)
{
    ::testing::internal::CaptureStderr();
    auto client = JackClient::open("QuillaroClient", "quillaro-no-such-server");
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(console, "");
}

TEST_F(AudioGraphJack, ClientCallsHandlersOncePerCycleWithSteadyClockTiming)
{
    PrivateJackServer server;
    ASSERT_TRUE(server.start());
    auto jack = JackClient::open("QuillaroClient", server.name());
    ASSERT_NE(jack, nullptr);
    EXPECT_TRUE(jack->isAlive());
    EXPECT_EQ(jack->sampleRate(), 48000u);
    EXPECT_EQ(jack->bufferSize(), 256u);
    EXPECT_EQ(jack->physicalPlaybackPorts().size(), 2u);

    CycleCounter counter;
    ASSERT_TRUE(jack->addProcessHandler(&counter));
    EXPECT_FALSE(jack->addProcessHandler(&counter)) << "added once only";
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return counter.cycles.load() >= 40; }));
    jack->removeProcessHandler(&counter);
    const int cycles = counter.cycles.load();
    EXPECT_EQ(counter.frames.load(), 256u);
    // Cycle start times are on the steady clock, one period (5.33 ms) apart.
    const double perCycle = std::chrono::duration<double>(counter.last - counter.first).count() / (cycles - 1);
    EXPECT_NEAR(perCycle, 256.0 / 48000.0, 0.002);
    // On the steady clock's time line: a wrong clock would be off by far more
    // than a second; a loaded machine can be late by tens of milliseconds.
    EXPECT_GT(counter.first, began - 1s);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(counter.cycles.load(), cycles) << "no call after removal returned";
}

TEST_F(AudioGraphJack, PortsChangedListenersHearOtherClientsUntilRemoved)
{
    PrivateJackServer server;
    ASSERT_TRUE(server.start());
    auto jack = JackClient::open("QuillaroClient", server.name());
    ASSERT_NE(jack, nullptr);
    std::atomic<int> changes{0};
    const auto id = jack->addPortsChangedListener([&] { changes.fetch_add(1); });

    auto device = JackClient::open("device", server.name());
    ASSERT_NE(device, nullptr);
    jack_port_t* in = jack_port_register(device->handle(), "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(waitFor([&] { return changes.load() >= 1; })) << "a new port";
    const int seen = changes.load();
    jack_port_unregister(device->handle(), in);
    EXPECT_TRUE(waitFor([&] { return changes.load() > seen; })) << "a port gone";

    jack->removeListener(id);
    std::this_thread::sleep_for(50ms);
    const int before = changes.load();
    jack_port_register(device->handle(), "midi_in2", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(changes.load(), before);
}

TEST_F(AudioGraphJack, ChordOnTheGraphReachesACaptureClientUnclipped)
{
    PrivateJackServer server;
    ASSERT_TRUE(server.start());
    auto jack = JackClient::open("QuillaroClient", server.name());
    ASSERT_NE(jack, nullptr);
    AudioGraph::Options options;
    options.sampleRate = jack->sampleRate();
    AudioGraph graph(options);
    ASSERT_TRUE(graph.start(jack));
    ASSERT_TRUE(graph.isOnJack());

    const auto ports = graph.outputPortNames();
    ASSERT_EQ(ports.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        jack_port_t* port = jack_port_by_name(jack->handle(), ports[i].c_str());
        ASSERT_NE(port, nullptr);
        // The server publishes a new connection at the next cycle.
        const std::string playback = "system:playback_" + std::to_string(i + 1);
        EXPECT_TRUE(waitFor([&] { return jack_port_connected_to(port, playback.c_str()) != 0; }))
            << ports[i];
    }

    CaptureClient capture(server.name());
    ASSERT_TRUE(capture.connect(ports));
    ASSERT_TRUE(waitFor([&] { return capture.recorded() > 4800; }));
    const size_t before = capture.recorded();
    EXPECT_EQ(capture.peak(0, before), 0.0f) << "silence before any note";

    // A C major strum, low to high, 30 ms apart, on track 0's nylon guitar.
    graph.setProgram(0, 121, 24);
    graph.setNodeGain(0, 0.85f);
    graph.setSamplerGainDB(0, 3.5f);
    graph.setMasterGain(0.8f);
    const auto now = std::chrono::steady_clock::now();
    int i = 0;
    for (uint8_t note : {48, 52, 55, 60, 64}) {
        const uint8_t on[] = {0x90, note, 110};
        EXPECT_TRUE(graph.sendMidi(0, on, 3, now + std::chrono::milliseconds(30 * i++)));
    }
    ASSERT_TRUE(waitFor([&] { return capture.recorded() > before + 48000; }));
    EXPECT_GT(capture.peak(before, before + 48000), 0.05f) << "the chord is heard";
    EXPECT_LE(capture.peak(0, capture.recorded()), 1.0f) << "and never clips";
    graph.stop();
    EXPECT_TRUE(graph.outputPortNames().empty());
}

// A graph meets a server at another rate than it was built for: it is built
// again at the server's rate, keeping its program, and plays in tune there;
// at a rate its samplers cannot render it stays off the server and says why.
TEST_F(AudioGraphJack, GraphMeetingAServerAtAnotherRateIsRebuiltAtItOrSaysWhyNot)
{
    struct Case {
        double builtFor;
        int serverRate;
        bool plays;
    };
    for (const Case c : {Case{44100.0, 48000, true}, Case{48000.0, 96000, true}, Case{48000.0, 44100, true},
                         Case{48000.0, 192000, false}}) {
        SCOPED_TRACE(std::to_string(int(c.builtFor)) + " Hz graph, " + std::to_string(c.serverRate) + " Hz server");
        PrivateJackServer server;
        server.setSampleRate(c.serverRate);
        ASSERT_TRUE(server.start()) << server.log();
        auto jack = JackClient::open("QuillaroClient", server.name());
        ASSERT_NE(jack, nullptr);
        ASSERT_EQ(jack->sampleRate(), uint32_t(c.serverRate));
        AudioGraph::Options options;
        options.sampleRate = c.builtFor;
        options.samplerCount = 1;
        AudioGraph graph(options);
        // A flute on node 0, chosen before the graph meets the server.
        const auto due = std::chrono::steady_clock::now();
        graph.setProgram(0, 121, 73, due);
        graph.setSamplerGainDB(0, 3.5f, due);
        std::vector<float> left(256), right(256);
        ASSERT_TRUE(graph.render(left.data(), right.data(), 256, due + graph.latency()));
        auto& sampler = dynamic_cast<SamplerNode&>(graph.node(0));
        const std::string preset = sampler.presetName();
        ASSERT_NE(preset, "");

        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(graph.start(jack));
        const std::string console = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(graph.isRunning());
        EXPECT_NE(console.find(std::to_string(c.serverRate) + " Hz"), std::string::npos) << console;
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
        if (!c.plays) {
            EXPECT_FALSE(graph.isOnJack());
            EXPECT_TRUE(graph.outputPortNames().empty());
            EXPECT_NE(graph.outputError().find(std::to_string(c.serverRate)), std::string::npos)
                << graph.outputError();
            EXPECT_EQ(graph.sampleRate(), c.builtFor);
            graph.stop();
            continue;
        }
        ASSERT_TRUE(graph.isOnJack());
        EXPECT_EQ(graph.outputError(), "");
        EXPECT_EQ(graph.sampleRate(), double(c.serverRate));

        CaptureClient capture(server.name());
        ASSERT_TRUE(capture.connect(graph.outputPortNames()));
        const size_t rate = size_t(c.serverRate);
        ASSERT_TRUE(waitFor([&] { return capture.recorded() > rate / 10; }));
        const size_t before = capture.recorded();
        const uint8_t a4[] = {0x90, 69, 100};
        ASSERT_TRUE(graph.sendMidi(0, a4, 3));
        ASSERT_TRUE(waitFor([&] { return capture.recorded() > before + rate; }));
        EXPECT_GT(capture.peak(before, before + rate), 0.05f) << "the note is heard";
        // 440 Hz at the server's rate; a sampler left at the old rate would
        // be off by 9 % (44.1 against 48 kHz) or an octave.
        const double expected = double(rate) / 440.0;
        EXPECT_NEAR(capture.period(before + rate / 4, size_t(expected / 2), size_t(expected * 2)), expected,
                    expected * 0.03);
        graph.stop();
        EXPECT_EQ(sampler.presetName(), preset) << "the program is kept";
    }
}

// The server stops (politely or by crashing) while the graph plays on it.
TEST_F(AudioGraphJack, ServerThatGoesAwayHandsOverToTheClockThreadOnce)
{
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "terminated");
        PrivateJackServer server;
        ASSERT_TRUE(server.start());
        auto jack = JackClient::open("QuillaroClient", server.name());
        ASSERT_NE(jack, nullptr);
        std::atomic<int> shutdowns{0};
        jack->addShutdownListener([&] { shutdowns.fetch_add(1); });
        AudioGraph::Options options;
        options.sampleRate = jack->sampleRate();
        options.samplerCount = 1;
        AudioGraph graph(options);
        ASSERT_TRUE(graph.start(jack));
        ASSERT_TRUE(graph.isOnJack());

        ::testing::internal::CaptureStderr();
        server.stop(signal == SIGKILL);
        const bool lost = waitFor([&] { return !graph.isOnJack() && !graph.jackClient(); }, 5000ms);
        std::this_thread::sleep_for(100ms);
        const std::string console = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(lost);
        EXPECT_FALSE(jack->isAlive());
        EXPECT_EQ(graph.jackClient(), nullptr) << "the graph let go of the dead client";
        EXPECT_EQ(jack.use_count(), 1);
        EXPECT_EQ(shutdowns.load(), 1);
        EXPECT_TRUE(graph.isRunning());
        EXPECT_NE(console.find("JACK server went away"), std::string::npos) << console;
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;

        // The clock thread now pulls the graph: notes still start.
        graph.setProgram(0, 121, 48);
        const uint8_t on[] = {0x90, 60, 100};
        graph.sendMidi(0, on, 3);
        EXPECT_TRUE(waitFor([&] { return graph.node(0).activeVoices() > 0; }));
        graph.stop();
        EXPECT_FALSE(graph.isRunning());

        // A server that comes back is taken up by a new start (with a new
        // client: the clients of a dead server are released first).
        if (signal == SIGKILL) {
            jack.reset();
            PrivateJackServer again;
            ASSERT_TRUE(again.start());
            ASSERT_TRUE(graph.start(JackClient::open("QuillaroClient", again.name())));
            EXPECT_TRUE(graph.isOnJack());
            EXPECT_EQ(graph.outputPortNames().size(), 2u);
            graph.stop();
        }
    }
}

// A restarted server (same name) is found by an open that does not go
// through JackClient, while the lost server's client is still held: libjack
// frees that client itself at such an open. Releasing it afterwards must not
// free it again, and a new client then runs.
TEST_F(AudioGraphJack, ClientOfALostServerIsReleasedSafelyAfterAnotherOpenInTheProcess)
{
    PrivateJackServer server;
    ASSERT_TRUE(server.start());
    auto lost = JackClient::open("QuillaroClient", server.name());
    ASSERT_NE(lost, nullptr);
    server.stop(/*hard=*/true);
    ASSERT_TRUE(waitFor([&] { return !lost->isAlive(); }));

    ASSERT_TRUE(server.start()) << server.log(); // opens and closes a plain libjack client
    lost.reset();
    expectANewClientRuns(server);
}

// libjack's clean-up of a lost server's clients cancels their notification
// threads. The thread that reported the loss may still be handling the
// server's last notifications then (a server stopped by SIGTERM sends some
// after reporting its end): cancelled inside libjack it left a lock taken for
// good, and every later open waited on it. Here a listener holds that thread
// while the client is released: the release lets it finish, and a client of
// the restarted server opens.
TEST_F(AudioGraphJack, ReleasingALostClientLetsItsNotificationThreadFinishAndALaterOpenWorks)
{
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "terminated");
        PrivateJackServer server;
        std::atomic<bool> holding{false}, finished{false};
        ASSERT_TRUE(server.start());
        auto lost = JackClient::open("QuillaroClient", server.name());
        ASSERT_NE(lost, nullptr);
        auto sentinel = std::make_shared<int>(0); // goes with the client's listeners
        std::weak_ptr<int> clientGone = sentinel;
        lost->addShutdownListener([&holding, &finished, sentinel] {
            holding = true;
            std::this_thread::sleep_for(300ms); // still busy when the client is released
            finished = true;
        });
        std::thread stopping([&] { server.stop(signal == SIGKILL); });
        ASSERT_TRUE(waitFor([&] { return holding.load(); }));
        sentinel.reset();
        lost.reset(); // released on its own thread
        stopping.join();
        ASSERT_TRUE(waitFor([&] { return finished.load(); }, 2000ms))
            << "the notification thread was cancelled inside its listener";
        ASSERT_TRUE(waitFor([&] { return clientGone.expired(); }, 5000ms)) << "the release ended";

        ASSERT_TRUE(server.start()) << server.log();
        expectANewClientRuns(server);
    }
}

} // namespace
} // namespace quillaro
