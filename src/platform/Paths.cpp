#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace quillaro::Paths {

namespace {

QString documentsSubfolder(const char* name)
{
    return documentsDirectory() + QStringLiteral("/Quillaro/") + QLatin1String(name);
}

QString systemError(const QString& what, const QString& path, int err)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

// A folder only this user can reach: not a link, owned by us, no group or
// other permissions.
IoResult checkPrivate(const QString& path)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0)
        return IoResult::failure(systemError(QStringLiteral("cannot inspect"), path, errno));
    if (S_ISLNK(st.st_mode))
        return IoResult::failure(QStringLiteral("refusing symbolic link %1").arg(path));
    if (!S_ISDIR(st.st_mode))
        return IoResult::failure(QStringLiteral("not a folder: %1").arg(path));
    if (st.st_uid != ::geteuid())
        return IoResult::failure(QStringLiteral("folder owned by another user: %1").arg(path));
    if ((st.st_mode & 077) != 0)
        return IoResult::failure(QStringLiteral("folder open to other users: %1").arg(path));
    return IoResult::success();
}

} // namespace

QString applicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillaro");
}

QString documentsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString rhythmPatternsDirectory()
{
    return documentsSubfolder("Patterns");
}

QString melodyPatternsDirectory()
{
    return documentsSubfolder("MelodyPatterns");
}

QString percussionPatternsDirectory()
{
    return documentsSubfolder("PercussionPatterns");
}

IoResult ensureDirectory(const QString& path)
{
    if (path.isEmpty())
        return IoResult::failure(QStringLiteral("no folder given"));
    if (QFileInfo(path).isDir())
        return IoResult::success();
    if (!QDir().mkpath(path))
        return IoResult::failure(QStringLiteral("cannot create folder %1").arg(path));
    return IoResult::success();
}

IoResult ensurePrivateDirectory(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return IoResult::failure(QStringLiteral("not an absolute path: %1").arg(path));
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return IoResult::failure(systemError(QStringLiteral("cannot create folder"), path, errno));
    return checkPrivate(path);
}

std::optional<QString> makeTemporaryDirectory(const QString& runtimeDir, const QString& systemTemp,
                                              const QString& previous, QString* error)
{
    QString lastError;
    if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir)) {
        IoResult base = checkPrivate(runtimeDir);
        if (base) {
            const QString candidate = QDir(runtimeDir).filePath(QStringLiteral("Quillaro"));
            IoResult own = ensurePrivateDirectory(candidate);
            if (own)
                return candidate;
            lastError = own.error;
        } else {
            lastError = base.error;
        }
    }
    if (!previous.isEmpty() && checkPrivate(previous))
        return previous;

    QByteArray templ = QFile::encodeName(QDir(systemTemp.isEmpty() ? QDir::tempPath() : systemTemp)
                                             .filePath(QStringLiteral("Quillaro-XXXXXX")));
    if (::mkdtemp(templ.data()) == nullptr) {
        lastError = systemError(QStringLiteral("cannot create temporary folder in"), systemTemp, errno);
    } else {
        const QString made = QFile::decodeName(templ);
        IoResult check = checkPrivate(made);
        if (check)
            return made;
        lastError = check.error;
    }
    if (error)
        *error = lastError;
    return std::nullopt;
}

std::optional<QString> temporaryDirectory(QString* error)
{
    static std::mutex mutex;
    static QString current;
    std::lock_guard lock(mutex);
    auto dir = makeTemporaryDirectory(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), current, error);
    if (dir)
        current = *dir;
    return dir;
}

} // namespace quillaro::Paths
