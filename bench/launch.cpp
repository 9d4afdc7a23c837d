// Launch of the built program as a new user would start it: offscreen
// platform, an empty home, with no JACK server and with a private jackd.
// Reports the medians of the time to the main window's first paint, the time
// until internal sound is ready (the SoundFont loaded in the background) and
// the resident memory then (and how much of it is shared memory). The
// program reports both moments on its error output when
// QUILLARO_STARTUP_TRACE is set.

#include "../tests/support/PrivateJackServer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A line of /proc/<pid>/status such as "VmRSS:", in megabytes.
double statusMegabytes(pid_t pid, const std::string& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return 0;
}

struct Launch {
    double firstPaint = -1;
    double soundReady = -1;
    double residentMB = 0;
    // Of it, shared memory: with a server, mostly JACK's graph segment that
    // every client of the server maps.
    double sharedMB = 0;
};

// Starts the program in a fresh home and reads its trace until sound is ready.
std::optional<Launch> launchOnce(const std::string& jackServer)
{
    std::string home = (std::filesystem::temp_directory_path() / "quillaro-launch-XXXXXX").string();
    if (!mkdtemp(home.data())) return std::nullopt;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        static const char* replaced[] = {"HOME=", "TMPDIR=", "XDG_", "QT_QPA_PLATFORM=", "JACK_DEFAULT_SERVER=",
                                         "DISPLAY=", "WAYLAND_DISPLAY="};
        if (std::none_of(std::begin(replaced), std::end(replaced),
                         [&](const char* p) { return entry.rfind(p, 0) == 0; }))
            env.push_back(entry);
    }
    for (const char* sub : {"/config", "/data", "/cache", "/run"}) std::filesystem::create_directory(home + sub);
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    env.insert(env.end(), {"HOME=" + home, "TMPDIR=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                           "XDG_DATA_HOME=" + home + "/data", "XDG_CACHE_HOME=" + home + "/cache",
                           "XDG_RUNTIME_DIR=" + home + "/run", "QT_QPA_PLATFORM=offscreen",
                           "QUILLARO_STARTUP_TRACE=1", "JACK_NO_START_SERVER=1",
                           "JACK_DEFAULT_SERVER=" + jackServer});
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = QUILLARO_APP_PATH;
    char* argv[] = {program.data(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::nullopt;
    }

    Launch launch;
    std::string pending;
    const auto deadline = start + std::chrono::seconds(30);
    while ((launch.firstPaint < 0 || launch.soundReady < 0) && Clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        const double at = std::chrono::duration<double>(Clock::now() - start).count();
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            if (line == "quillaro-startup first-paint") launch.firstPaint = at;
            if (line == "quillaro-startup sound-ready") launch.soundReady = at;
        }
    }
    // Settled: the window painted, the SoundFont in.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    launch.residentMB = statusMegabytes(pid, "VmRSS:");
    launch.sharedMB = statusMegabytes(pid, "RssShmem:");
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    std::filesystem::remove_all(home);
    if (launch.firstPaint < 0 || launch.soundReady < 0) return std::nullopt;
    return launch;
}

void BM_Launch(benchmark::State& state, bool withJack)
{
    std::optional<quillaro::testing::PrivateJackServer> jack;
    std::string server = "quillaro-bench-no-server";
    if (withJack) {
        jack.emplace(quillaro::testing::PrivateJackServer::uniqueName(), 256, false);
        if (!jack->start()) {
            state.SkipWithError("jackd did not start");
            return;
        }
        server = jack->name();
    }
    std::vector<double> paint, sound, memory, shared;
    for (auto _ : state) {
        const auto launch = launchOnce(server);
        if (!launch) {
            state.SkipWithError("the program did not report its first paint and sound");
            return;
        }
        paint.push_back(launch->firstPaint);
        sound.push_back(launch->soundReady);
        memory.push_back(launch->residentMB);
        shared.push_back(launch->sharedMB);
    }
    state.counters["first_paint_s"] = median(paint);
    state.counters["sound_ready_s"] = median(sound);
    state.counters["rss_MB"] = median(memory);
    state.counters["rss_shmem_MB"] = median(shared);
}

} // namespace

BENCHMARK_CAPTURE(BM_Launch, no_jack, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_Launch, private_jackd, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
