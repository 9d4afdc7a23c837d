#pragma once

namespace quillaro {

// Start-up milestones for the launch benchmark: when the environment variable
// QUILLARO_STARTUP_TRACE is set, mark() prints "quillaro-startup NAME" on the
// standard error once per name; otherwise it does nothing. Any thread.
namespace StartupTrace {
inline constexpr const char* firstPaint = "first-paint";
inline constexpr const char* soundReady = "sound-ready";

void mark(const char* name);
} // namespace StartupTrace

} // namespace quillaro
