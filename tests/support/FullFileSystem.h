#pragma once

// A folder on a file system with no room left, for tests of writes that must
// fail: a 64 KB tmpfs mounted over a temporary folder (where this process may
// mount, as root may) and filled once the test has written what it keeps
// there; or, with `Kind::fileSizeLimit`, an ordinary folder where this
// process's file size limit is set to nothing once filled (every growth of a
// file then fails as on a full disk). Dropping it unmounts or restores.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quillaro::testing {

class FullFileSystem {
public:
    enum class Kind { tmpfs, fileSizeLimit };

    explicit FullFileSystem(Kind kind = Kind::tmpfs) : kind_(kind)
    {
        if (!folder_.isValid())
            return;
        if (kind_ == Kind::fileSizeLimit) {
            ready_ = true;
            return;
        }
        const QByteArray path = QFile::encodeName(folder_.path());
        mounted_ = ::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") == 0;
        ready_ = mounted_;
    }
    ~FullFileSystem()
    {
        if (filled_ && kind_ == Kind::fileSizeLimit) {
            ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
            std::signal(SIGXFSZ, savedHandler_);
        }
        if (mounted_)
            ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    // False where the file system cannot be made (the test then skips).
    bool ready() const { return ready_; }
    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

    // Takes the last free byte, or on the tmpfs all but `room` bytes (whole
    // pages). Returns false when that failed.
    bool fill(off_t room = 0)
    {
        filled_ = true;
        if (kind_ == Kind::fileSizeLimit) {
            if (::getrlimit(RLIMIT_FSIZE, &savedLimit_) != 0)
                return false;
            savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit none = savedLimit_;
            none.rlim_cur = 0;
            return ::setrlimit(RLIMIT_FSIZE, &none) == 0;
        }
        const int fd = ::open(QFile::encodeName(filePath(fillerName)).constData(), O_WRONLY | O_CREAT | O_CLOEXEC,
                              0600);
        if (fd < 0)
            return false;
        const std::string block(4096, 'f');
        // Whole blocks, then single bytes up to the last one.
        while (::write(fd, block.data(), block.size()) > 0) {}
        while (::write(fd, block.data(), 1) > 0) {}
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const bool filled = room <= size && ::ftruncate(fd, size - room) == 0;
        ::close(fd);
        return filled;
    }

    // The files of the folder, the filler apart.
    QStringList entries() const
    {
        QStringList list = QDir(path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        list.removeAll(fillerName);
        return list;
    }

    static constexpr const char* fillerName = "filler";

private:
    Kind kind_;
    QTemporaryDir folder_;
    bool ready_ = false;
    bool mounted_ = false;
    bool filled_ = false;
    struct rlimit savedLimit_ {};
    void (*savedHandler_)(int) = SIG_DFL;
};

} // namespace quillaro::testing
