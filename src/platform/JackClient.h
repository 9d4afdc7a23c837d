#pragma once

// One JACK client shared by everything in the process that talks to the JACK
// server: the MIDI backend registers its MIDI ports on it, the audio graph its
// two audio output ports. Both add a process handler; the client's single
// process callback calls them in turn, once per cycle, with the cycle's timing.
//
// Use:
//     auto jack = JackClient::open("QuillaroClient");   // nullptr: no server
//     jack_port_t* p = jack_port_register(jack->handle(), ...);
//     jack->addProcessHandler(&myHandler);               // before or after start
//     auto id = jack->addShutdownListener([&] { ... }); // server went away
//
// Threads:
// - open(), add/remove of handlers and listeners: any non-real-time thread.
//   removeProcessHandler() returns only once the process thread has left the
//   handler, so its owner may be destroyed right after.
// - JackProcessHandler::process() runs on JACK's real-time thread: no locks,
//   allocation or logging there.
// - Listeners run on a JACK notification thread while the client's listener
//   lock is held. They must return quickly, must not call JACK functions, must
//   not add or remove listeners, and must not drop the last shared_ptr to this
//   client (post work to another thread instead).
// - When the server goes away (shut down or crashed), isAlive() turns false,
//   process handlers are no longer called, and the shutdown listeners run once.
//   The client closes when the last shared_ptr is released. A dead server's
//   client is not closed: libjack frees it itself at the next open in the
//   process (closing it too would free it twice). It is released on a thread
//   of its own, which has libjack do that clean-up once the thread that
//   reported the loss has ended (libjack cancels that thread, which must not
//   happen while it still handles the server's last notifications). open()
//   waits up to a second for such releases and returns nullptr while one is
//   still due: it may wait, so it is not called on the main thread once a
//   server was lost.

#include "platform/CycleClock.h"

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillaro {

class JackProcessHandler {
public:
    virtual ~JackProcessHandler() = default;
    // One JACK cycle of `cycle.frames` frames. `cycle.start` is the steady-clock
    // time of the cycle's first frame.
    virtual void process(const CycleClock& cycle) = 0;
};

class JackClient {
public:
    using ListenerId = int;

    // Opens a client on a running server; never starts a server. The server is
    // `serverName` when given, else the default one (JACK_DEFAULT_SERVER).
    // Returns nullptr when no server runs. JACK's own error lines are kept off
    // the console (process-wide): callers report what they handle themselves.
    static std::shared_ptr<JackClient> open(const std::string& clientName,
                                            const std::string& serverName = {});

    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    // The raw client for port calls. Not to be used once the server went away
    // (!isAlive()): libjack may have freed it.
    jack_client_t* handle() const { return client_; }
    // The name the server gave the client (it may differ from the requested one).
    std::string name() const;
    bool isAlive() const { return alive_.load(std::memory_order_acquire); }
    // Stops the process callbacks (before the owner unregisters its ports at
    // shut-down; libjack requires this order). Nothing without a server.
    void deactivate();
    uint32_t sampleRate() const { return sampleRate_; }
    uint32_t bufferSize() const { return bufferSize_.load(std::memory_order_relaxed); }

    // At most kMaxProcessHandlers at once; false when full or already added.
    static constexpr size_t kMaxProcessHandlers = 8;
    bool addProcessHandler(JackProcessHandler* handler);
    void removeProcessHandler(JackProcessHandler* handler);

    // Called once when the server goes away.
    ListenerId addShutdownListener(std::function<void()> listener);
    // Called when a port of any client appears, vanishes or is renamed.
    ListenerId addPortsChangedListener(std::function<void()> listener);
    void removeListener(ListenerId id);

    // Full names of the physical playback ports ("system:playback_1", ...).
    std::vector<std::string> physicalPlaybackPorts() const;
    // Full names of the ports of `type` with all of `flags`, as
    // jack_get_ports lists them but matched here: libjack matches a type
    // with a regular expression, which takes glibc's locale lock. libjack
    // cancels the threads of a client it drops at any point, and one
    // cancelled holding that lock leaves every later match waiting for ever
    // (seen after a held server dropped the client being opened).
    static std::vector<std::string> portNames(jack_client_t* client, const char* type, unsigned long flags);

private:
    explicit JackClient(jack_client_t* client);
    static int processCallback(jack_nframes_t frames, void* arg);
    static int bufferSizeCallback(jack_nframes_t frames, void* arg);
    static int xrunCallback(void* arg);
    static void shutdownCallback(jack_status_t code, const char* reason, void* arg);
    static void portRegistrationCallback(jack_port_id_t, int, void* arg);
    static void portRenameCallback(jack_port_id_t, const char*, const char*, void* arg);
    void notify(int kind);
    CycleClock cycleClock(jack_nframes_t frames);

    struct Listener {
        ListenerId id;
        int kind;
        std::function<void()> fn;
    };

    jack_client_t* client_ = nullptr;
    uint32_t sampleRate_ = 0;
    std::atomic<uint32_t> bufferSize_{0};
    std::atomic<bool> alive_{true};
    std::atomic<bool> shutdownReported_{false};
    std::atomic<std::uint64_t> xruns_{0};

    // The process thread's view of the server's timing. After a stall the
    // server's estimate of when its cycles begin is off by up to the stall's
    // length and swings about the truth for seconds (each of its frames still
    // lasts a sample when it plays): cycles are then timed by their frames,
    // counted from the stall, until that estimate agrees again.
    struct CycleTiming {
        bool started = false;
        jack_nframes_t lastFrame = 0;
        std::chrono::steady_clock::time_point lastCall{};
        std::uint64_t xrunsSeen = 0;
        bool ownClock = false;
        jack_nframes_t anchorFrame = 0;
        std::chrono::steady_clock::time_point anchorStart{};
    };
    CycleTiming timing_;

    std::array<std::atomic<JackProcessHandler*>, kMaxProcessHandlers> handlers_{};
    std::atomic<bool> inProcess_{false};
    std::mutex handlersMutex_;

    std::mutex listenersMutex_;
    std::vector<Listener> listeners_;
    ListenerId nextListenerId_ = 1;
};

} // namespace quillaro
