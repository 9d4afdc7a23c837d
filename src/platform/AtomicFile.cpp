#include "platform/AtomicFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quillaro {

namespace {

IoResult writeBytes(const QString& path, const char* data, qint64 size)
{
    if (path.isEmpty())
        return IoResult::failure(QStringLiteral("no file name given"));
    if (QFileInfo(path).isDir())
        return IoResult::failure(QStringLiteral("%1 is a folder").arg(path));
    QSaveFile file(path);
    const auto failed = [&](const QString& reason) {
        return IoResult::failure(QStringLiteral("cannot write %1: %2").arg(path, reason));
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    const auto cancelled = [&](const QString& reason) {
        file.cancelWriting();
        return failed(reason);
    };
    qint64 written = 0;
    while (written < size) {
        const qint64 n = file.write(data + written, size - written);
        if (n <= 0)
            return cancelled(file.errorString());
        written += n;
    }
    // A small file sits in the write buffer until here, and a full disk may
    // show only at the sync; QSaveFile::commit() would rename the file over
    // the target despite either failing. (A file system without sync is no
    // failure.)
    if (!file.flush())
        return cancelled(file.errorString());
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS)
        return cancelled(QString::fromLocal8Bit(std::strerror(errno)));
    if (!file.commit())
        return failed(file.errorString());
    return IoResult::success();
}

} // namespace

IoResult AtomicFile::write(const QString& path, const QByteArray& data)
{
    return writeBytes(path, data.constData(), data.size());
}

IoResult AtomicFile::write(const QString& path, std::string_view data)
{
    return writeBytes(path, data.data(), static_cast<qint64>(data.size()));
}

IoResult AtomicFile::write(const QString& path, std::span<const std::uint8_t> data)
{
    return writeBytes(path, reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
}

} // namespace quillaro
