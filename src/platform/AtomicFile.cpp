#include "platform/AtomicFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

namespace quillaro {

namespace {

IoResult writeBytes(const QString& path, const char* data, qint64 size)
{
    if (path.isEmpty())
        return IoResult::failure(QStringLiteral("no file name given"), QStringLiteral("ファイル名がありません"));
    // The error number the failing call left: QFile tells it only as text.
    const auto failed = [&](int code) { return IoResult::failure(FileError{FileAction::write, path.toStdString(), code}); };
    if (QFileInfo(path).isDir())
        return failed(EISDIR);
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return failed(errno);
    const auto cancelled = [&](int code) {
        file.cancelWriting();
        return failed(code);
    };
    qint64 written = 0;
    while (written < size) {
        errno = 0;
        const qint64 n = file.write(data + written, size - written);
        if (n <= 0)
            return cancelled(errno);
        written += n;
    }
    // A small file sits in the write buffer until here, and a full disk may
    // show only at the sync; QSaveFile::commit() would rename the file over
    // the target despite either failing. (A file system without sync is no
    // failure.)
    errno = 0;
    if (!file.flush())
        return cancelled(errno);
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS)
        return cancelled(errno);
    errno = 0;
    if (!file.commit())
        return failed(errno);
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
