// Default options of the sanitizer runtimes for the programs of a sanitizer
// build (QUILLARO_SANITIZE), so a test run the same way as in a plain build
// stops at the first report and reads the suppressions of this folder.
// Options given in the environment still override these.

#define QUILLARO_SANITIZER_DEFAULTS extern "C" __attribute__((visibility("default"), used)) const char*

QUILLARO_SANITIZER_DEFAULTS __asan_default_options()
{
    return "halt_on_error=1:detect_leaks=1:suppressions=" QUILLARO_SANITIZER_DIR "/asan.supp";
}

QUILLARO_SANITIZER_DEFAULTS __lsan_default_options()
{
    return "suppressions=" QUILLARO_SANITIZER_DIR "/lsan.supp:print_suppressions=0";
}

// Undefined behaviour ends the program with a report, like an address error.
QUILLARO_SANITIZER_DEFAULTS __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

// A race reported in a test fails it (exit code 66) after the test ran on.
// The memory calls (malloc, free, memcpy) of libraries that are not ours are
// checked like our own code; tsan.supp takes out what such a library orders
// in ways the sanitizer cannot see. The runtime's ignore_noninstrumented_modules
// is not used: it would ignore libjack's calls too, and libjack cancels its
// threads inside them (a blocking read), which the runtime then takes for
// threads that end with their ignores on. A child that QProcess starts is a
// fork of a threaded process (see clone below) that execs at once, which the
// runtime would otherwise end.
QUILLARO_SANITIZER_DEFAULTS __tsan_default_options()
{
    return "suppressions=" QUILLARO_SANITIZER_DIR "/tsan.supp:second_deadlock_stack=1:print_suppressions=0"
           ":die_after_fork=0";
}

#if defined(__SANITIZE_THREAD__)
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

// QProcess starts its child with a vfork-like clone (CLONE_VM | CLONE_VFORK):
// the child runs in the parent's memory. The runtime's clone interceptor sets
// up its fork bookkeeping in that child, so on the parent's own thread state:
// the starting thread then ignores its memory accesses and synchronisation
// for good, and every later hand-over from it looks like a race. Such a clone
// is made a plain fork here, as the runtime does with vfork itself.
extern "C" __attribute__((visibility("default"), used)) int clone(int (*fn)(void*), void* stack, int flags,
                                                                  void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    auto* parentTid = va_arg(rest, pid_t*);
    auto* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto intercepted = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    constexpr int vforkLike = CLONE_VM | CLONE_VFORK;
    if ((flags & vforkLike) == vforkLike)
        flags &= ~vforkLike;
    return intercepted(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif
