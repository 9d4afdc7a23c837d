/*
 * Resolves the program's data, document and pattern folders through Qt's standard locations, and
 * creates folders on demand. The private and temporary folders rest on lstat checks of type, owner
 * and mode; the temporary folder tries the runtime folder, then the last one used, then a fresh
 * mkdtemp folder.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace quillaro::Paths {

namespace {

QString documentsSubfolder(const char* name)
{
    // For example "Patterns" gives <Documents>/Quillaro/Patterns.
    return documentsDirectory() + QStringLiteral("/Quillaro/") + QLatin1String(name);
}

IoResult folderFailure(FileAction action, const QString& path, int code, FileReason reason = FileReason::systemError)
{
    return IoResult::failure(FileError{action, path.toStdString(), code, reason});
}

// A folder only this user can reach: not a link, owned by us, no group or
// other permissions.
IoResult checkPrivate(const QString& path)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // lstat rather than stat, so a symbolic link is judged as a link and not as its target; on
    // failure errno gives the code.
    if (::lstat(native.constData(), &st) != 0)
        return folderFailure(FileAction::useFolder, path, errno);
    if (S_ISLNK(st.st_mode))
        return folderFailure(FileAction::useFolder, path, 0, FileReason::symbolicLink);
    if (!S_ISDIR(st.st_mode))
        return folderFailure(FileAction::useFolder, path, 0, FileReason::notAFolder);
    // Ownership is compared with the effective user id.
    if (st.st_uid != ::geteuid())
        return folderFailure(FileAction::useFolder, path, 0, FileReason::otherUsersFolder);
    // 077 holds the group and other bits: mode 0755 leaves 055 and is refused, 0700 leaves 0 and
    // passes.
    if ((st.st_mode & 077) != 0)
        return folderFailure(FileAction::useFolder, path, 0, FileReason::openToOtherUsers);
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
        return IoResult::failure(QStringLiteral("no folder given"), QStringLiteral("フォルダ名がありません"));
    // An existing folder succeeds here without any check of owner or mode.
    if (QFileInfo(path).isDir())
        return IoResult::success();
    // Cleared so that a failure of mkpath that sets no errno reports 0.
    errno = 0;
    if (!QDir().mkpath(path))
        return folderFailure(FileAction::createFolder, path, errno);
    return IoResult::success();
}

IoResult ensurePrivateDirectory(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return IoResult::failure(QStringLiteral("not an absolute path: %1").arg(path),
                                 QStringLiteral("「%1」は絶対パスではありません").arg(path));
    const QByteArray native = QFile::encodeName(path);
    // mkdir creates only the last component; EEXIST falls through, so an existing path is still
    // checked rather than accepted.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return folderFailure(FileAction::createFolder, path, errno);
    return checkPrivate(path);
}

std::optional<QString> makeTemporaryDirectory(const QString& runtimeDir, const QString& systemTemp,
                                              const QString& previous, IoResult* error)
{
    IoResult lastError;
    // The runtime base is used only when absolute and itself private.
    if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir)) {
        IoResult base = checkPrivate(runtimeDir);
        if (base) {
            const QString candidate = QDir(runtimeDir).filePath(QStringLiteral("Quillaro"));
            IoResult own = ensurePrivateDirectory(candidate);
            if (own)
                return candidate;
            // Only the latest failure is kept and reported.
            lastError = own;
        } else {
            lastError = base;
        }
    }
    // Reusing a still private earlier folder keeps one temporary folder across calls instead of a
    // new random one each time.
    if (!previous.isEmpty() && checkPrivate(previous))
        return previous;

    // mkdtemp replaces the six X with random characters and creates the folder with mode 0700.
    QByteArray templ = QFile::encodeName(QDir(systemTemp.isEmpty() ? QDir::tempPath() : systemTemp)
                                             .filePath(QStringLiteral("Quillaro-XXXXXX")));
    if (::mkdtemp(templ.data()) == nullptr) {
        lastError = folderFailure(FileAction::createTemporaryFolder, systemTemp, errno);
    } else {
        const QString made = QFile::decodeName(templ);
        IoResult check = checkPrivate(made);
        if (check)
            return made;
        lastError = check;
    }
    // The error is written only when no folder is returned.
    if (error)
        *error = lastError;
    return std::nullopt;
}

std::optional<QString> temporaryDirectory(IoResult* error)
{
    // The static mutex serializes callers; `current` remembers the folder between calls and
    // changes only on success.
    static std::mutex mutex;
    static QString current;
    std::lock_guard lock(mutex);
    auto dir = makeTemporaryDirectory(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), current, error);
    if (dir)
        current = *dir;
    return dir;
}

} // namespace quillaro::Paths
