#include "platform/JackClient.h"

#include "platform/RaceAnnotations.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <string>
#include <thread>

#include <cerrno>
#include <csignal>

#include <sys/syscall.h>
#include <unistd.h>

namespace quillaro {

namespace {

enum ListenerKind { kShutdown = 0, kPortsChanged = 1 };

// A cycle whose frames fell further behind the steady clock than this (or
// two periods) follows a stall.
constexpr double kStallSlack = 0.010;
// A stall at least this long makes the notes due meanwhile long overdue;
// a shorter one (a busy machine) only delays them.
constexpr double kLongStall = 0.100;
// The server's estimate of its cycles is trusted again once its cycle length
// is this close to the nominal one and it starts them within this many
// seconds of the frames' own timing.
constexpr double kSettledRateError = 0.005;
constexpr double kClockAgreement = 0.00025;

// libjack frees the clients of a server that went away by itself: the next
// jack_client_open in the process closes and deletes every client it still
// holds once it has seen a server go. Closing such a client here as well
// races that open (ours or any other in the process): whichever comes second
// works on a freed client. So a dead client is never closed here. It is
// released on a thread of its own by an open that reaches no server, which
// makes libjack clear it; then libjack has joined the client's threads and
// no longer calls the JackClient, which is freed. A client of a new server is
// opened once no such release runs any more, so that the clean-up is not
// done on the opener's thread.
//
// That clean-up cancels each client's notification thread asynchronously. A
// server stopped by SIGTERM reports its end first and then still sends
// notifications (its own clients and ports going), so the thread that
// reported the loss may be inside libjack, holding its process-wide lock of
// the clients' synchronisation table, when it is cancelled: the lock then
// stays taken for good and the clean-up, and every open after it, waits on
// it for ever. So no clean-up starts before the thread that reported a loss
// has ended, which it does once the server has closed its end of the socket
// (at the latest when the server process is gone). A thread that never ends
// (a JACK implementation whose callbacks come from a lasting thread) is
// waited for at most kReporterWait.
constexpr auto kReporterWait = std::chrono::seconds(5);

struct LossReporter {
    pid_t thread;
    std::chrono::steady_clock::time_point since;
};

struct ReleasingClients {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
    std::vector<LossReporter> reporters;

    // Under `mutex`: whether a clean-up may start now.
    bool reportersEnded()
    {
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(reporters, [&](const LossReporter& r) {
            return now - r.since > kReporterWait ||
                   (::syscall(SYS_tgkill, ::getpid(), r.thread, 0) != 0 && errno == ESRCH);
        });
        return reporters.empty();
    }
};

ReleasingClients& releasingClients()
{
    static ReleasingClients* releasing = new ReleasingClients(); // threads may outlive static destruction
    return *releasing;
}

void noteLossReporter()
{
    ReleasingClients& releasing = releasingClients();
    std::lock_guard lock(releasing.mutex);
    releasing.reporters.push_back({pid_t(::syscall(SYS_gettid)), std::chrono::steady_clock::now()});
}

// Waits until every thread that reported a loss has ended and `ready`
// holds, at most `limit`; returns whether they did.
template <class Ready>
bool waitForLossReporters(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit, Ready ready)
{
    ReleasingClients& releasing = releasingClients();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Thread ends are not signalled: look again every few milliseconds.
        if (releasing.reportersEnded() && ready()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        releasing.done.wait_for(lock, std::chrono::milliseconds(5));
    }
}

void clearClientsOfLostServers()
{
    // Not a static: a release thread may still run while the process exits.
    const std::string nowhere = "quillaro-none-" + std::to_string(::getpid());
    jack_status_t status{};
    if (jack_client_t* c = jack_client_open("release", jack_options_t(JackNoStartServer | JackServerName),
                                            &status, nowhere.c_str()))
        jack_client_close(c);
}

void releaseOnOwnThread(JackClient* client)
{
    ReleasingClients& releasing = releasingClients();
    {
        std::lock_guard lock(releasing.mutex);
        ++releasing.running;
    }
    std::thread([client, &releasing] {
        {
            std::unique_lock lock(releasing.mutex);
            waitForLossReporters(lock, kReporterWait + std::chrono::seconds(1), [] { return true; });
        }
        clearClientsOfLostServers();
        delete client;
        {
            std::lock_guard lock(releasing.mutex);
            --releasing.running;
        }
        releasing.done.notify_all();
    }).detach();
}

// JACK prints its own lines for conditions this program handles and reports
// itself: several for a missing server when opening, several more when the
// server goes away. They are kept off the console.
void jackError(const char*) {}

void installErrorFunction()
{
    static std::once_flag once;
    std::call_once(once, [] { jack_set_error_function(jackError); });
}

} // namespace

std::shared_ptr<JackClient> JackClient::open(const std::string& clientName,
                                             const std::string& serverName)
{
    installErrorFunction();
    {
        // The clean-up after a lost server usually ends within milliseconds
        // of the server's end; one that takes longer is not waited for longer
        // than this (callers try again later, off the main thread).
        ReleasingClients& releasing = releasingClients();
        std::unique_lock lock(releasing.mutex);
        if (!waitForLossReporters(lock, std::chrono::seconds(1), [&] { return releasing.running == 0; }))
            return nullptr;
    }
    jack_status_t status{};
    jack_client_t* c = nullptr;
    if (serverName.empty()) {
        c = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    } else {
        c = jack_client_open(clientName.c_str(),
                             jack_options_t(JackNoStartServer | JackServerName), &status,
                             serverName.c_str());
    }
    if (!c) return nullptr;

    std::shared_ptr<JackClient> self(new JackClient(c), [](JackClient* client) {
        if (client->isAlive()) {
            // Closing deactivates first, so no callback runs once this returns.
            jack_client_close(client->client_);
            delete client;
        } else {
            releaseOnOwnThread(client);
        }
    });
    jack_set_process_callback(c, &JackClient::processCallback, self.get());
    jack_set_buffer_size_callback(c, &JackClient::bufferSizeCallback, self.get());
    jack_set_xrun_callback(c, &JackClient::xrunCallback, self.get());
    jack_on_info_shutdown(c, &JackClient::shutdownCallback, self.get());
    jack_set_port_registration_callback(c, &JackClient::portRegistrationCallback, self.get());
    jack_set_port_rename_callback(c, &JackClient::portRenameCallback, self.get());
    if (jack_activate(c) != 0) return nullptr;
    return self;
}

JackClient::JackClient(jack_client_t* client)
    : client_(client)
    , sampleRate_(jack_get_sample_rate(client))
    , bufferSize_(jack_get_buffer_size(client))
{
}

void JackClient::deactivate()
{
    if (isAlive()) jack_deactivate(client_);
}

std::string JackClient::name() const
{
    const char* n = jack_get_client_name(client_);
    return n ? std::string(n) : std::string();
}

bool JackClient::addProcessHandler(JackProcessHandler* handler)
{
    if (!handler) return false;
    std::lock_guard lock(handlersMutex_);
    for (auto& slot : handlers_)
        if (slot.load() == handler) return false;
    for (auto& slot : handlers_) {
        if (slot.load() == nullptr) {
            slot.store(handler);
            return true;
        }
    }
    return false;
}

void JackClient::removeProcessHandler(JackProcessHandler* handler)
{
    if (!handler) return;
    {
        std::lock_guard lock(handlersMutex_);
        for (auto& slot : handlers_)
            if (slot.load() == handler) slot.store(nullptr);
    }
    // The process thread raises inProcess_ before it reads the slots and
    // lowers it when it is done with them (all sequentially consistent): once
    // it is seen low after the slot was cleared, the handler is no longer used.
    // Without a server the flag may stay up for good (the thread was ended
    // inside a cycle); then it is waited for only briefly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (inProcess_.load() && (isAlive() || std::chrono::steady_clock::now() < deadline))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

JackClient::ListenerId JackClient::addShutdownListener(std::function<void()> listener)
{
    std::lock_guard lock(listenersMutex_);
    const ListenerId id = nextListenerId_++;
    listeners_.push_back({id, kShutdown, std::move(listener)});
    return id;
}

JackClient::ListenerId JackClient::addPortsChangedListener(std::function<void()> listener)
{
    std::lock_guard lock(listenersMutex_);
    const ListenerId id = nextListenerId_++;
    listeners_.push_back({id, kPortsChanged, std::move(listener)});
    return id;
}

void JackClient::removeListener(ListenerId id)
{
    std::lock_guard lock(listenersMutex_);
    std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

std::vector<std::string> JackClient::physicalPlaybackPorts() const
{
    if (!isAlive()) return {};
    return portNames(client_, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
}

std::vector<std::string> JackClient::portNames(jack_client_t* client, const char* type, unsigned long flags)
{
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, nullptr, flags);
    if (!ports) return names;
    for (const char** p = ports; *p; ++p) {
        const jack_port_t* port = jack_port_by_name(client, *p);
        const char* portType = port ? jack_port_type(port) : nullptr;
        if (portType && std::strcmp(portType, type) == 0) names.emplace_back(*p);
    }
    jack_free(ports);
    return names;
}

void JackClient::notify(int kind)
{
    std::lock_guard lock(listenersMutex_);
    for (const auto& l : listeners_)
        if (l.kind == kind && l.fn) l.fn();
}

CycleClock JackClient::cycleClock(jack_nframes_t frames)
{
    using namespace std::chrono;
    CycleClock clock;
    clock.sampleRate = double(sampleRate_);
    clock.frames = frames;
    const auto now = steady_clock::now();
    jack_nframes_t cycleFrame = 0;
    jack_time_t cycleUsecs = 0, nextUsecs = 0;
    float periodUsecs = 0.0f;
    const double nominal = double(frames) / clock.sampleRate;
    bool estimateSettled = false;
    if (jack_get_cycle_times(client_, &cycleFrame, &cycleUsecs, &nextUsecs, &periodUsecs) == 0) {
        // The server's clock may have another epoch than steady_clock: measure
        // how long ago the cycle began on its own clock, and spread its frames
        // over the server's estimate of its length, as jack_frames_to_time
        // does. After a late cycle that estimate takes seconds to settle and
        // may put the start after now.
        const jack_time_t jackNow = jack_get_time();
        const auto ago = static_cast<std::int64_t>(jackNow) - static_cast<std::int64_t>(cycleUsecs);
        clock.start = now - microseconds(ago);
        const double seconds = double(nextUsecs - cycleUsecs) / 1e6;
        if (nextUsecs > cycleUsecs && seconds > nominal / 2 && seconds < nominal * 2)
            clock.sampleRate = double(frames) / seconds;
        estimateSettled = nextUsecs > cycleUsecs && std::abs(seconds / nominal - 1) < kSettledRateError;
    } else {
        cycleFrame = jack_last_frame_time(client_);
        clock.start = now;
    }

    // A stall: since the last cycle the server's frames fell behind the
    // steady clock (the server or this client did not run in time).
    CycleTiming& t = timing_;
    const double behind = duration<double>(now - t.lastCall).count()
                          - double(jack_nframes_t(cycleFrame - t.lastFrame)) / double(sampleRate_);
    const bool stalled = t.started && behind > std::max(2 * nominal, kStallSlack);
    const std::uint64_t xruns = xruns_.load(std::memory_order_relaxed);
    clock.disrupted = stalled || xruns != t.xrunsSeen;
    clock.longStall = stalled && behind > kLongStall;
    t.xrunsSeen = xruns;
    t.started = true;
    t.lastFrame = cycleFrame;
    t.lastCall = now;
    if (t.ownClock) {
        auto start = t.anchorStart + duration_cast<steady_clock::duration>(
                                         duration<double>(double(jack_nframes_t(cycleFrame - t.anchorFrame)) /
                                                          double(sampleRate_)));
        // A cycle is called once it has begun: the earliest call tells best
        // when the frames run.
        if (start > now) {
            t.anchorStart -= start - now;
            start = now;
        }
        // Once settled, the estimate moves by well under a percent of a cycle
        // per cycle: where it meets the frames' timing it takes over again
        // without a step.
        const double apart = duration<double>(clock.start - start).count();
        if (!stalled && estimateSettled && std::abs(apart) < kClockAgreement) {
            t.ownClock = false;
        } else {
            clock.start = start;
            clock.sampleRate = double(sampleRate_);
        }
    }
    if (stalled) {
        // This cycle began at the latest now. The timing so far may still be
        // right (this client was called late) or be off by the stall, which
        // the following cycles tell apart.
        t.ownClock = true;
        t.anchorFrame = cycleFrame;
        t.anchorStart = now;
        clock.start = std::min(clock.start, now);
    }
    return clock;
}

int JackClient::processCallback(jack_nframes_t frames, void* arg)
{
    const race::JackCycle cycle;
    auto* self = static_cast<JackClient*>(arg);
    self->inProcess_.store(true);
    const CycleClock clock = self->cycleClock(frames);
    for (auto& slot : self->handlers_)
        if (JackProcessHandler* h = slot.load()) h->process(clock);
    self->inProcess_.store(false);
    return 0;
}

int JackClient::bufferSizeCallback(jack_nframes_t frames, void* arg)
{
    static_cast<JackClient*>(arg)->bufferSize_.store(frames, std::memory_order_relaxed);
    return 0;
}

int JackClient::xrunCallback(void* arg)
{
    static_cast<JackClient*>(arg)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void JackClient::shutdownCallback(jack_status_t, const char*, void* arg)
{
    auto* self = static_cast<JackClient*>(arg);
    // Before the loss shows: whoever sees it may start a clean-up.
    if (!self->shutdownReported_.load()) noteLossReporter();
    self->alive_.store(false, std::memory_order_release);
    if (!self->shutdownReported_.exchange(true)) self->notify(kShutdown);
}

void JackClient::portRegistrationCallback(jack_port_id_t, int, void* arg)
{
    static_cast<JackClient*>(arg)->notify(kPortsChanged);
}

void JackClient::portRenameCallback(jack_port_id_t, const char*, const char*, void* arg)
{
    static_cast<JackClient*>(arg)->notify(kPortsChanged);
}

} // namespace quillaro
