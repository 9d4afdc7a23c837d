/*
 * Writes the host log: shared() builds one log on first use; log() prints to the console first,
 * then, under the mutex, rotates the file when the new line would pass the limit and appends the
 * line.
 */
#include "platform/HostLog.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <ctime>

namespace quillaro {

HostLog& HostLog::shared()
{
    static HostLog log(Paths::applicationSupportDirectory() + QStringLiteral("/au_host.log"));
    return log;
}

HostLog::HostLog(QString path)
    : path_(std::move(path))
{
}

std::string HostLog::formatLine(std::chrono::system_clock::time_point time, const std::string& message)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    // gmtime_r fills this local struct, so concurrent callers never share gmtime's static result.
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return "[" + std::string(stamp) + "] " + message + "\n";
}

void HostLog::log(const std::string& message)
{
    std::fprintf(stderr, "[AUPluginHost] %s\n", message.c_str());
    const std::string line = formatLine(std::chrono::system_clock::now(), message);
    std::lock_guard lock(mutex_);
    const QFileInfo info(path_);
    QDir().mkpath(info.absolutePath());
    // With the 1,048,576-byte limit, a 1,048,500-byte file plus a 100-byte line comes to
    // 1,048,600, so the file moves to ".1" first.
    if (info.exists() && info.size() + int64_t(line.size()) > kRotateBytes) {
        const QString older = path_ + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(path_, older);
    }
    // An append-only log: lines are added at the end with O_APPEND, never
    // rewriting what is there.
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write(line.data(), qint64(line.size()));
}

} // namespace quillaro
