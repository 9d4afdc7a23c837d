#pragma once

// The plug-in host's log: each message goes to the console as
// "[AUPluginHost] " + message and is appended to the log file as
// "[2026-01-31T09:05:07Z] message\n" (UTC). The file is "au_host.log" in the
// application-support folder; when a line would take it past kRotateBytes it
// is renamed to "au_host.log.1" (replacing the older one) and a new file is
// started. File errors are ignored: the console line is printed anyway.

#include <QString>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace quillaro {

class HostLog {
public:
    static constexpr int64_t kRotateBytes = 1 << 20;

    // The log in the application-support folder (Paths).
    static HostLog& shared();
    explicit HostLog(QString path);

    const QString& path() const { return path_; }
    void log(const std::string& message);

    // "[" ISO-8601 UTC time "] " message "\n".
    static std::string formatLine(std::chrono::system_clock::time_point time, const std::string& message);

private:
    QString path_;
    std::mutex mutex_;
};

} // namespace quillaro
