/*
 * Prints each milestone name once on stderr; the environment variable is read on the first call
 * only, and a set under the mutex drops repeats.
 */
#include "platform/StartupTrace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace quillaro::StartupTrace {

void mark(const char* name)
{
    static const bool enabled = std::getenv("QUILLARO_STARTUP_TRACE") != nullptr;
    if (!enabled) return;
    static std::mutex mutex;
    static std::set<std::string> seen;
    std::lock_guard lock(mutex);
    if (!seen.insert(name).second) return;
    std::fprintf(stderr, "quillaro-startup %s\n", name);
    std::fflush(stderr);
}

} // namespace quillaro::StartupTrace
