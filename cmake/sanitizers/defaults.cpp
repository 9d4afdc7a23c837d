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
// threads that end with their ignores on. QProcess starts its child with a
// vfork-like clone that execs at once, which the runtime would otherwise take
// for a fork of a threaded process.
QUILLARO_SANITIZER_DEFAULTS __tsan_default_options()
{
    return "suppressions=" QUILLARO_SANITIZER_DIR "/tsan.supp:second_deadlock_stack=1:print_suppressions=0"
           ":die_after_fork=0";
}
