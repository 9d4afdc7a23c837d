/*
 * Checks that AtomicFile::write either replaces a file's whole contents or, when it fails, leaves
 * the previous file untouched with no temporary file beside it and returns an IoResult carrying an
 * error text. Each test gets a fresh QTemporaryDir from the fixture, and entries() lists it so
 * that any leftover file would show up. Failures are forced in four ways: impossible paths, a
 * read-only folder written by an unprivileged child, a small RLIMIT_FSIZE, and a FullFileSystem
 * filled after the old file was written. The full-disk cases are parameterised by the expected
 * Japanese description and English log text.
 */
#include "platform/AtomicFile.h"

#include "support/FullFileSystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillaro;
using Kind = quillaro::testing::FullFileSystem::Kind;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString at(const char* name) const { return dir.filePath(name); }

    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        // A missing file reads as "<missing>", so it can never compare equal to an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Hidden is included so that a dot-named temporary left next to the target is also caught.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }
};

TEST_F(AtomicFileTest, WritesAndReplacesWholeFiles)
{
    const QString path = at("song.qlr");
    ASSERT_TRUE(AtomicFile::write(path, QByteArray("first version, longer than the second")).ok());
    EXPECT_EQ(contents(path), "first version, longer than the second");

    // Multi-byte UTF-8 text checks that the string_view overload writes the bytes unchanged.
    const std::string text = "{\"名前\": 1}";
    ASSERT_TRUE(AtomicFile::write(path, std::string_view(text)).ok());
    EXPECT_EQ(contents(path), QByteArray::fromStdString(text));

    const std::vector<std::uint8_t> bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    ASSERT_TRUE(AtomicFile::write(path, std::span<const std::uint8_t>(bytes)).ok());
    // The explicit length of 8 keeps the embedded zero bytes, which would otherwise end the
    // literal.
    EXPECT_EQ(contents(path), QByteArray("MThd\0\0\0\6", 8));

    // An empty write after a longer one must shrink the file to 0 bytes, not keep a tail of the
    // old contents.
    ASSERT_TRUE(AtomicFile::write(path, QByteArray()).ok());
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(entries(), QStringList{"song.qlr"}); // no temporary file left
}

TEST_F(AtomicFileTest, ImpossibleTargetsFailWithADescription)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // The three targets are a path whose parent folder is missing, a path that is an existing
    // folder, and an empty path.
    for (const QString& path : {at("missing/song.qlr"), at("folder"), QString()}) {
        SCOPED_TRACE(path.toStdString());
        const IoResult r = AtomicFile::write(path, QByteArray("data"));
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.error.isEmpty());
    }
    // None of the failed writes may create anything.
    EXPECT_EQ(entries(), QStringList{"folder"});
}

// Root passes permission checks, so a root run writes from a child process
// that has become an ordinary user. Returns whether the write succeeded.
bool writeWithoutPrivileges(const QString& path, const QByteArray& data)
{
    if (::geteuid() != 0)
        return AtomicFile::write(path, data).ok();
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups are dropped first, then the gid, then the uid, because after setuid the child can
        // no longer change its groups or gid.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && AtomicFile::write(path, data).ok() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that is killed or fails to drop privileges counts as a failed write.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(AtomicFileTest, ReadOnlyFolderFailsAndKeepsTheOldFile)
{
    const QString sub = at("ro");
    ASSERT_TRUE(QDir(dir.path()).mkdir("ro"));
    const QByteArray subName = QFile::encodeName(sub);
    const QString path = sub + "/song.qlr";
    // The unprivileged child must be able to traverse both folders, otherwise the test is skipped
    // below.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(subName.constData(), 0777), 0);
    if (!writeWithoutPrivileges(path, QByteArray("old")))
        GTEST_SKIP() << "an ordinary user cannot reach " << sub.toStdString();
    ASSERT_EQ(contents(path), "old");

    // Without write permission on the folder, no file can be created or renamed inside it; the
    // mode is restored straight after so the temporary folder can be deleted.
    ASSERT_EQ(::chmod(subName.constData(), 0555), 0);
    const bool written = writeWithoutPrivileges(path, QByteArray("new"));
    ::chmod(subName.constData(), 0755);

    EXPECT_FALSE(written);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(QDir(sub).entryList(QDir::Files | QDir::Hidden), QStringList{"song.qlr"});
}

// Fails the write half-way, as a full disk would; binds root too.
TEST_F(AtomicFileTest, WriteFailingMidwayKeepsTheOldFile)
{
    const QString path = at("song.qlr");
    ASSERT_TRUE(AtomicFile::write(path, QByteArray("old")).ok());

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, writing past the limit fails with an error instead of killing the test
    // process.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // A 64 KiB limit stops the 1 MiB write part way through.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    const IoResult r = AtomicFile::write(path, QByteArray(1024 * 1024, 'x'));

    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(entries(), QStringList{"song.qlr"});
}

// No room left: the bytes of a small file sit in the write buffer until the
// flush, which fails; the write reports it (in Japanese for the window, in
// English for the log, whatever the locale) and the previous file stays.
struct FullDiskCase {
    const char* name;
    Kind kind;
    qsizetype bytes;
    const char* why;
    const char* logWhy;
};

class AtomicFileFullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(AtomicFileFullDiskTest, FailsAndKeepsTheOldFile)
{
    const FullDiskCase& c = GetParam();
    quillaro::testing::FullFileSystem disk(c.kind);
    if (!disk.ready())
        GTEST_SKIP() << "no file system can be filled here";
    const QString path = disk.filePath("pattern.qlrpat");
    const QByteArray old(684, 'o');
    ASSERT_TRUE(AtomicFile::write(path, old).ok());
    // The disk is filled only after the old file is written, so only the new write meets the full
    // disk.
    ASSERT_TRUE(disk.fill());

    const IoResult r = AtomicFile::write(path, QByteArray(c.bytes, 'n'));

    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.description.toStdString(), "「" + path.toStdString() + "」に書き込めません: " + c.why);
    EXPECT_EQ(r.error.toStdString(), "cannot write " + path.toStdString() + ": " + c.logWhy);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    EXPECT_EQ(disk.entries(), QStringList{"pattern.qlrpat"}); // no temporary file left
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AtomicFileFullDiskTest,
    ::testing::Values(
        FullDiskCase{"SmallFileOnFullTmpfs", Kind::tmpfs, 300, "デバイスに空き容量がありません", "No space left on device"},
        FullDiskCase{"LargeFileOnFullTmpfs", Kind::tmpfs, 1024 * 1024, "デバイスに空き容量がありません",
                     "No space left on device"},
        FullDiskCase{"SmallFileOverTheSizeLimit", Kind::fileSizeLimit, 300, "ファイルが大きすぎます", "File too large"}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

} // namespace
