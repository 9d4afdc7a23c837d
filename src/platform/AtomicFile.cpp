#include "platform/AtomicFile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace quillaro {

namespace {

IoResult writeBytes(const QString& path, const char* data, qint64 size)
{
    if (path.isEmpty())
        return IoResult::failure(QStringLiteral("no file name given"));
    if (QFileInfo(path).isDir())
        return IoResult::failure(QStringLiteral("%1 is a folder").arg(path));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return IoResult::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    qint64 written = 0;
    while (written < size) {
        const qint64 n = file.write(data + written, size - written);
        if (n <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return IoResult::failure(QStringLiteral("cannot write %1: %2").arg(path, reason));
        }
        written += n;
    }
    if (!file.commit())
        return IoResult::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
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
