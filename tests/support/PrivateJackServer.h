#pragma once

// A private JACK server for tests and benchmarks: jackd with the dummy driver
// under a unique server name, which JACK_DEFAULT_SERVER points every client of
// this process at. Also a small MIDI receiver client.

#include "platform/MIDIEventScheduler.h"
#include "platform/RaceAnnotations.h"

#include <algorithm>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillaro::testing {

class PrivateJackServer {
public:
    // `synchronous`: the server waits for late clients (tests); otherwise it
    // keeps its own pace as a real one does (timing benchmarks).
    explicit PrivateJackServer(std::string name = uniqueName(), int periodFrames = 256, bool synchronous = true)
        : name_(std::move(name)), period_(periodFrames), synchronous_(synchronous) {
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
    }
    ~PrivateJackServer() {
        stop();
        if (!logPath_.empty()) ::unlink(logPath_.c_str());
    }
    PrivateJackServer(const PrivateJackServer&) = delete;
    PrivateJackServer& operator=(const PrivateJackServer&) = delete;

    const std::string& name() const { return name_; }
    // The rate of the next start (48 kHz until set).
    void setSampleRate(int hz) { rate_ = hz; }
    // The next start's port-max (0: jackd's default): at 7, clients register
    // two ports beside the dummy driver's four.
    void setPortLimit(int ports) { portLimit_ = ports; }

    // A fresh server name per instance, so a server never reuses the sockets
    // of one that just stopped.
    static std::string uniqueName() {
        static std::atomic<int> counter{0};
        return "quillaro-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    }

    // JACK keeps at most eight servers in a per-user registry and frees the
    // entry of a server that died without unregistering only when a server of
    // the same name starts. Tests that kill servers would fill it, so entries
    // whose process is gone (or a zombie) are cleared first, under the
    // registry's own semaphore.
    static void reclaimStaleServerEntries() {
        constexpr key_t kRegistryLockKey = 0x282929;
        constexpr std::size_t kHeaderFields = 24;
        constexpr int kMaxServers = 8;
        const int fd = ::open("/dev/shm/jack-shm-registry", O_RDWR);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size < 32) {
            ::close(fd);
            return;
        }
        void* map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) return;
        auto* base = static_cast<unsigned char*>(map);
        std::int32_t headerLength = 0;
        std::memcpy(&headerLength, base + 16, sizeof headerLength);
        const std::size_t stride = headerLength > std::int32_t(kHeaderFields)
                                       ? (std::size_t(headerLength) - kHeaderFields) / kMaxServers
                                       : 0;
        const int sem = ::semget(kRegistryLockKey, 1, 0);
        sembuf lock{0, -1, SEM_UNDO}, unlock{0, 1, SEM_UNDO};
        const bool locked = sem >= 0 && ::semop(sem, &lock, 1) == 0;
        for (int i = 0; stride >= sizeof(pid_t) && i < kMaxServers; ++i) {
            unsigned char* entry = base + kHeaderFields + std::size_t(i) * stride;
            if (entry + stride > base + st.st_size) break;
            pid_t pid = 0;
            std::memcpy(&pid, entry, sizeof pid);
            if (pid > 0 && !processLives(pid)) std::memset(entry, 0, stride);
        }
        if (locked) ::semop(sem, &unlock, 1);
        ::munmap(map, std::size_t(st.st_size));
    }

    static bool processLives(pid_t pid) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        return !(close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z');
    }

    // Starts jackd and waits until a client can connect; tries again when
    // jackd gives up at once (a busy machine).
    bool start() {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (startOnce()) return true;
        return false;
    }

    // What jackd printed the last time it was started.
    std::string log() const {
        std::ifstream in(logPath_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool startOnce() {
        stop();
        reclaimStaleServerEntries();
        if (logPath_.empty()) {
            char path[] = "/tmp/quillaro-jackd-XXXXXX";
            const int fd = ::mkstemp(path);
            if (fd >= 0) ::close(fd);
            logPath_ = path;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // The server ends with the test process, also when that crashes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const std::string period = std::to_string(period_);
            const std::string rate = std::to_string(rate_);
            if (FILE* f = std::freopen(logPath_.c_str(), "w", stdout)) (void)f;
            if (::dup2(::fileno(stdout), ::fileno(stderr)) < 0) ::_exit(126);
            // Synchronous mode with a long client timeout: on a loaded
            // machine the server waits for late clients instead of skipping
            // their cycle (which loses MIDI events) or dropping them.
            const std::string portLimit = std::to_string(portLimit_);
            std::vector<const char*> args{"jackd"};
            if (synchronous_) args.push_back("-S");
            if (portLimit_ > 0) args.insert(args.end(), {"-p", portLimit.c_str()});
            for (const char* a : {"-t", "10000", "-n", name_.c_str(), "-d", "dummy", "-r", rate.c_str(), "-p"})
                args.push_back(a);
            args.push_back(period.c_str());
            args.push_back(nullptr);
            ::execvp("jackd", const_cast<char* const*>(args.data()));
            ::_exit(127);
        }
        if (pid_ < 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            jack_status_t status{};
            if (jack_client_t* c = jack_client_open("probe", JackNoStartServer, &status)) {
                jack_client_close(c);
                return true;
            }
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Stops the server; `hard` kills it without letting it say goodbye.
    void stop(bool hard = false) {
        if (pid_ <= 0) return;
        ::kill(pid_, hard ? SIGKILL : SIGTERM);
        ::kill(pid_, SIGCONT); // a suspended server ends once it runs
        int st = 0;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
    }

    bool running() const { return pid_ > 0; }

    // Holds the server still for `duration`, as a machine too busy to run it
    // would: its cycles then come late.
    void pause(std::chrono::milliseconds duration) {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGSTOP);
        std::this_thread::sleep_for(duration);
        ::kill(pid_, SIGCONT);
    }

    // Holds the server still until resume(), as a hung server or driver
    // would: it answers no client meanwhile.
    // (Either may come from a JACK callback while another thread stops the
    // server: the pid is read once.)
    void suspend() {
        if (const pid_t pid = pid_; pid > 0) ::kill(pid, SIGSTOP);
    }
    void resume() {
        if (const pid_t pid = pid_; pid > 0) ::kill(pid, SIGCONT);
    }

private:
    std::string name_;
    std::string logPath_;
    int period_;
    int rate_ = 48000;
    int portLimit_ = 0;
    bool synchronous_;
    std::atomic<pid_t> pid_{-1};
};

// Waits until pred() holds or the timeout passes; returns pred().
template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(8000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A client with one MIDI input port that records every event with its time
// (jack_frames_to_time of the event's frame, in microseconds), its frame and
// the steady-clock time it was read: what a listener hears. After a busy
// moment the program writes the recent note-offs and all-notes-off again
// (MIDIEventScheduler::emit), which a listener cannot hear: an ending that
// repeats the last one heard, for a key no note sounds on (a controller: with
// no note-on on its channel since), at a cycle's first frame within the cycles
// in which the program repeats it, is counted as repeated and not recorded.
class MIDIReceiver {
public:
    struct Event {
        std::uint64_t timeUs = 0;
        // The server's frame count, which runs at the sample rate: unlike
        // timeUs it does not follow the server's estimate of when its cycles
        // began, which stays off for seconds after a stall.
        jack_nframes_t frame = 0;
        jack_nframes_t cycleFrame = 0;  // the first frame of the cycle it came in
        std::int64_t readUs = 0;  // steady clock, when that cycle was read
        std::uint32_t size = 0;
        std::array<std::uint8_t, 16> bytes{};
        std::vector<std::uint8_t> data() const { return {bytes.begin(), bytes.begin() + size}; }
    };

    explicit MIDIReceiver(const std::string& clientName = "receiver") {
        jack_status_t status{};
        client_ = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
        if (!client_) return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &MIDIReceiver::process, this);
        jack_activate(client_);
    }
    ~MIDIReceiver() {
        if (client_) jack_client_close(client_);
    }

    bool ok() const { return client_ && port_; }
    std::string portName() const { return port_ ? jack_port_name(port_) : ""; }
    jack_client_t* client() const { return client_; }

    // Connects and waits until the server has published the connection
    // (at its next cycle): a message written before then would be lost.
    bool connectFrom(const std::string& source) {
        return jack_connect(client_, source.c_str(), portName().c_str()) == 0 &&
               waitFor([&] { return jack_port_connected_to(port_, source.c_str()) != 0; });
    }

    std::vector<Event> events() const {
        const std::size_t n = count_.load(std::memory_order_acquire);
        return {events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n)};
    }
    std::size_t count() const { return count_.load(std::memory_order_acquire); }
    // Endings the program wrote again, not recorded.
    std::size_t repeatedEndings() const { return repeated_.load(std::memory_order_relaxed); }
    // The first frame of the last cycle it read.
    jack_nframes_t frame() const { return frame_.load(std::memory_order_relaxed); }

    // A cycle read: its first frame and the steady-clock time it was read at.
    struct Cycle {
        jack_nframes_t frame = 0;
        std::int64_t readUs = 0;
    };
    // The cycles read, in order (the first ones).
    std::vector<Cycle> cycles() const {
        return {cycles_.begin(), cycles_.begin() + std::ptrdiff_t(cycleCount_.load(std::memory_order_acquire))};
    }
    // The last cycle read before the one from `frame` (the first ones read).
    std::optional<Cycle> cycleBefore(jack_nframes_t frame) const {
        std::optional<Cycle> before;
        const std::size_t n = cycleCount_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < n && cycles_[i].frame < frame; ++i) before = cycles_[i];
        return before;
    }

    // Whether a cycle with frames in [from, to] was not read: a server that
    // keeps its own pace runs no cycle of a client that is late (a busy
    // machine), and what was written in such a cycle is not heard.
    bool missedBetween(jack_nframes_t from, jack_nframes_t to) const {
        const std::size_t n = missedCount_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < n; ++i)
            if (missed_[i].after < to && missed_[i].until > from) return true;
        return false;
    }

    // How long the server stood still between two events (its frames lack
    // that time), in milliseconds: the steady clock's time between their
    // reads less their frames' (at 48 kHz).
    // The steady-clock time an event was heard at, in microseconds: when its
    // cycle was read and its frame's offset in it (at 48 kHz).
    static double heardUs(const Event& e) { return double(e.readUs) + double(e.frame - e.cycleFrame) / 48 * 1000; }

    static double stoodStillMs(const Event& a, const Event& b) {
        return double(b.readUs - a.readUs) / 1000 - (double(b.frame) - double(a.frame)) / 48.0;
    }

private:
    static int process(jack_nframes_t nframes, void* arg) {
        const race::JackCycle cycle;
        auto* self = static_cast<MIDIReceiver*>(arg);
        const std::size_t n = readPort(jack_port_get_buffer(self->port_, nframes), self->incoming_);
        const jack_nframes_t start = jack_last_frame_time(self->client_);
        // After a stall the server may run a cycle it had begun once more:
        // an event read in it already is recorded once, while one the sender
        // wrote only in the second run is recorded too.
        const jack_nframes_t last = self->frame_.load(std::memory_order_relaxed);
        const bool again = self->read_ && start == last;
        if (self->read_ && !again && start - last != nframes) {
            const std::size_t m = self->missedCount_.load(std::memory_order_relaxed);
            if (m < self->missed_.size()) {
                self->missed_[m] = {last, start};
                self->missedCount_.store(m + 1, std::memory_order_release);
            }
        }
        if (!again) self->cycleFirst_ = self->count_.load(std::memory_order_relaxed);
        self->read_ = true;
        self->frame_.store(start, std::memory_order_relaxed);
        const auto readUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        if (const std::size_t c = self->cycleCount_.load(std::memory_order_relaxed); c < self->cycles_.size()) {
            self->cycles_[c] = {start, readUs};
            self->cycleCount_.store(c + 1, std::memory_order_release);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const Message& ev = self->incoming_[i];
            const std::size_t slot = self->count_.load(std::memory_order_relaxed);
            if (slot >= self->events_.size()) return 0;
            if (again && self->readBefore(slot, start + ev.time, ev)) continue;
            if (self->repeatsEnding(start, ev, nframes)) {
                self->repeated_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            Event& e = self->events_[slot];
            e.frame = start + ev.time;
            e.cycleFrame = start;
            e.readUs = readUs;
            e.timeUs = jack_frames_to_time(self->client_, e.frame);
            e.size = ev.size;
            e.bytes = ev.bytes;
            self->count_.store(slot + 1, std::memory_order_release);
        }
        return 0;
    }

    // An event as read from the port (at most as many bytes as an Event keeps).
    struct Message {
        jack_nframes_t time = 0;
        std::uint32_t size = 0;
        std::array<std::uint8_t, 16> bytes{};
    };

    // Copies the events of the port's buffer out, first thing in the cycle;
    // the only reading of that buffer. A server that keeps its own pace
    // (not synchronous) may start its next cycle while this one is still
    // read, and the sender then writes the buffer again: the thread sanitizer
    // reports that, and tsan.supp names this function for it.
    [[gnu::noinline]] static std::size_t readPort(void* buffer, std::array<Message, 512>& out) {
        const std::uint32_t n = jack_midi_get_event_count(buffer);
        std::size_t count = 0;
        for (std::uint32_t i = 0; i < n && count < out.size(); ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buffer, i) != 0) continue;
            Message& m = out[count++];
            m.time = ev.time;
            m.bytes = {};
            m.size = static_cast<std::uint32_t>(std::min<std::size_t>(ev.size, m.bytes.size()));
            std::copy(ev.buffer, ev.buffer + m.size, m.bytes.begin());
        }
        return count;
    }

    // Whether the first run of this cycle read the same event at `frame`.
    bool readBefore(std::size_t end, jack_nframes_t frame, const Message& ev) const {
        for (std::size_t i = cycleFirst_; i < end; ++i) {
            const Event& e = events_[i];
            if (e.frame == frame && e.size == ev.size && e.bytes == ev.bytes) return true;  // zero-filled past size
        }
        return false;
    }

    // Whether `ev`, read in the cycle from `start`, repeats an ending heard
    // before (see the class); keeps track of the endings heard.
    bool repeatsEnding(jack_nframes_t start, const Message& ev, jack_nframes_t period) {
        if (ev.size != 3) return false;
        const std::uint8_t kind = ev.bytes[0] & 0xF0, channel = ev.bytes[0] & 0x0F;
        const bool noteOn = kind == 0x90 && ev.bytes[2] > 0;
        const bool noteOff = kind == 0x80 || (kind == 0x90 && ev.bytes[2] == 0);
        const bool endsNotes = kind == 0xB0 && (ev.bytes[1] == 120 || ev.bytes[1] == 123);
        auto& keys = endings_[channel];
        if (noteOn) {
            ++keys[ev.bytes[1]].sounding;
            keys[128].heard = keys[129].heard = false;
            return false;
        }
        if (!noteOff && !endsNotes) return false;
        if (endsNotes)
            for (std::size_t k = 0; k < 128; ++k) keys[k].sounding = 0;
        if (Ending& key = keys[ev.bytes[1]]; noteOff && key.sounding > 0) {
            key = {true, key.sounding - 1, start + ev.time, {ev.bytes[0], ev.bytes[1], ev.bytes[2]}};
            return false;
        }
        Ending& last = keys[noteOff ? ev.bytes[1] : 128 + (ev.bytes[1] == 123)];
        const jack_nframes_t frame = start + ev.time;
        constexpr auto kCycles = MIDIEventScheduler::kRecentCycles + MIDIEventScheduler::kRepeatCycles;
        if (last.heard && ev.time == 0 && std::equal(last.bytes.begin(), last.bytes.end(), ev.bytes.begin()) &&
            jack_nframes_t(frame - last.frame) <= kCycles * period)
            return true;
        last = {true, 0, frame, {ev.bytes[0], ev.bytes[1], ev.bytes[2]}};
        return false;
    }

    // Not read: the cycles after the one from `after`, up to the one from
    // `until`.
    struct Missed {
        jack_nframes_t after = 0;
        jack_nframes_t until = 0;
    };

    // The last ending heard of a key and the notes of it sounding, or the
    // last of a controller (120, 123) after the 128 keys since a note-on on
    // the channel.
    struct Ending {
        bool heard = false;
        int sounding = 0;
        jack_nframes_t frame = 0;
        std::array<std::uint8_t, 3> bytes{};
    };

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::array<Event, 8192> events_{};
    std::array<Message, 512> incoming_{};  // process thread: the cycle's events
    std::array<std::array<Ending, 130>, 16> endings_{};  // process thread, by channel
    std::array<Cycle, 4096> cycles_{};  // the first ones read, as missed_
    std::atomic<std::size_t> cycleCount_{0};
    std::array<Missed, 256> missed_{};  // written once each, before the count that publishes it
    std::atomic<std::size_t> missedCount_{0};
    std::atomic<std::size_t> repeated_{0};
    std::atomic<std::size_t> count_{0};
    std::atomic<jack_nframes_t> frame_{0};
    bool read_ = false;           // process thread
    std::size_t cycleFirst_ = 0;  // process thread: the first event of the last cycle read
};

// A client with two audio inputs that keeps the peak level and the number of
// non-silent frames it hears.
class AudioCapture {
public:
    explicit AudioCapture(const std::string& clientName = "capture") {
        jack_status_t status{};
        client_ = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
        if (!client_) return;
        ports_[0] = jack_port_register(client_, "in_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports_[1] = jack_port_register(client_, "in_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &AudioCapture::process, this);
        jack_activate(client_);
    }
    ~AudioCapture() {
        if (client_) jack_client_close(client_);
    }

    bool ok() const { return client_ && ports_[0] && ports_[1]; }
    // Connects and waits until the server has published both connections.
    bool connect(const std::string& left, const std::string& right) {
        return jack_connect(client_, left.c_str(), jack_port_name(ports_[0])) == 0 &&
               jack_connect(client_, right.c_str(), jack_port_name(ports_[1])) == 0 &&
               waitFor([&] {
                   return jack_port_connected_to(ports_[0], left.c_str()) &&
                          jack_port_connected_to(ports_[1], right.c_str());
               });
    }
    float peak() const { return peak_.load(); }
    std::uint64_t soundingFrames() const { return sounding_.load(); }

private:
    static int process(jack_nframes_t nframes, void* arg) {
        const race::JackCycle cycle;
        auto* self = static_cast<AudioCapture*>(arg);
        float peak = self->peak_.load(std::memory_order_relaxed);
        std::uint64_t sounding = 0;
        for (jack_port_t* port : self->ports_) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(port, nframes));
            for (jack_nframes_t i = 0; i < nframes; ++i) {
                const float a = in[i] < 0 ? -in[i] : in[i];
                if (a > peak) peak = a;
                if (a > 1e-4f) ++sounding;
            }
        }
        self->peak_.store(peak, std::memory_order_relaxed);
        self->sounding_.fetch_add(sounding, std::memory_order_relaxed);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::array<jack_port_t*, 2> ports_{};
    std::atomic<float> peak_{0.0f};
    std::atomic<std::uint64_t> sounding_{0};
};

}  // namespace quillaro::testing
