/*
 * Tests the Paths helpers that name and create the app's folders on Linux. The location tests
 * compare against QStandardPaths, which here must point below a .qttest folder. ensureDirectory
 * creates missing parents, while ensurePrivateDirectory only accepts or creates an owner-only
 * folder and refuses open modes, symbolic links, files, other owners and relative paths.
 * makeTemporaryDirectory takes a runtime folder, a system folder and a previous result, and
 * prefers a fixed name in a private runtime folder, otherwise a random name in the system folder.
 * modeOf and makeDir use POSIX calls directly so the tests set and read exact modes.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillaro;

namespace {

// lstat does not follow a symbolic link, so a link reports its own mode; a failed call returns 0,
// and the mask keeps the permission and special bits only.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// chmod after mkdir because mkdir's mode is reduced by the umask: 0777 under umask 022 becomes
// 0755, and chmod restores 0777.
bool makeDir(const QString& path, mode_t mode)
{
    if (::mkdir(QFile::encodeName(path).constData(), mode) != 0)
        return false;
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

TEST(Paths, FoldersFollowTheXdgLocations)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Stops the test unless the standard locations lie under a .qttest folder, so nothing below
    // writes into the user's real folders.
    ASSERT_TRUE(data.contains("/.qttest/")) << "test mode keeps the real home out";
    EXPECT_EQ(Paths::applicationSupportDirectory(), data + "/Quillaro");
    EXPECT_EQ(Paths::documentsDirectory(), docs);
    EXPECT_EQ(Paths::rhythmPatternsDirectory(), docs + "/Quillaro/Patterns");
    EXPECT_EQ(Paths::melodyPatternsDirectory(), docs + "/Quillaro/MelodyPatterns");
    EXPECT_EQ(Paths::percussionPatternsDirectory(), docs + "/Quillaro/PercussionPatterns");
}

TEST(Paths, EnsureDirectoryMakesParents)
{
    QTemporaryDir tmp;
    const QString nested = tmp.filePath("a/b/c");
    EXPECT_TRUE(Paths::ensureDirectory(nested).ok());
    EXPECT_TRUE(QFileInfo(nested).isDir());
    // Calling again on an existing folder still succeeds.
    EXPECT_TRUE(Paths::ensureDirectory(nested).ok()); // already there
    QFile file(tmp.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A regular file in the path makes creating the child fail.
    EXPECT_FALSE(Paths::ensureDirectory(tmp.filePath("plain/sub")).ok());
    EXPECT_FALSE(Paths::ensureDirectory(QString()).ok());
}

class PrivateDirectoryTest : public testing::Test {
protected:
    QTemporaryDir tmp;
    QString at(const char* name) const { return tmp.filePath(name); }
};

TEST_F(PrivateDirectoryTest, CreatesWithOwnerOnlyMode)
{
    const QString dir = at("fresh");
    ASSERT_TRUE(Paths::ensurePrivateDirectory(dir).ok());
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_TRUE(Paths::ensurePrivateDirectory(dir).ok());
}

TEST_F(PrivateDirectoryTest, RefusesWhatOthersCouldReach)
{
    ASSERT_TRUE(makeDir(at("open"), 0755));
    ASSERT_TRUE(makeDir(at("target"), 0700));
    // On Unix QFile::link makes a symbolic link, here pointing at a valid 0700 folder so only the
    // link itself is at fault.
    ASSERT_TRUE(QFile::link(at("target"), at("link")));
    QFile file(at("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    struct Case {
        const char* name;
        const char* why;
    };
    // Each case names a path and a phrase the error text must contain; missing/child fails because
    // its parent is absent, so this call is expected not to create parents.
    for (const Case& c : {Case{"open", "other users"}, Case{"link", "symbolic link"}, Case{"file", "not a folder"},
                          Case{"missing/child", "cannot create"}}) {
        SCOPED_TRACE(c.name);
        const IoResult r = Paths::ensurePrivateDirectory(at(c.name));
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error.contains(c.why)) << r.error.toStdString();
    }
    EXPECT_FALSE(Paths::ensurePrivateDirectory("relative/path").ok());
}

TEST_F(PrivateDirectoryTest, RefusesAFolderOwnedBySomeoneElse)
{
    // Handing a folder to another user with chown requires root, so other users skip this test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    const QString dir = at("theirs");
    ASSERT_TRUE(makeDir(dir, 0700));
    ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), 65534, 65534), 0);
    const IoResult r = Paths::ensurePrivateDirectory(dir);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains("another user")) << r.error.toStdString();
}

TEST_F(PrivateDirectoryTest, TemporaryFolderPrefersAPrivateRuntimeDir)
{
    const QString runtime = at("runtime");
    const QString system = at("system");
    ASSERT_TRUE(makeDir(runtime, 0700));
    ASSERT_TRUE(makeDir(system, 0777));

    // An empty third argument means there is no earlier result to reuse.
    auto dir = Paths::makeTemporaryDirectory(runtime, system, QString());
    ASSERT_TRUE(dir);
    // A 0700 runtime folder qualifies, so the fixed-name subfolder is used there.
    EXPECT_EQ(*dir, runtime + "/Quillaro");
    EXPECT_EQ(modeOf(*dir), 0700u);
}

TEST_F(PrivateDirectoryTest, TemporaryFolderFallsBackToARandomPrivateName)
{
    const QString system = at("system");
    ASSERT_TRUE(makeDir(system, 0777));
    ASSERT_TRUE(makeDir(at("openRuntime"), 0755));
    ASSERT_TRUE(makeDir(at("runtime"), 0700));
    ASSERT_TRUE(makeDir(at("elsewhere"), 0700));
    // A symbolic link already sits where the runtime subfolder would be made.
    ASSERT_TRUE(QFile::link(at("elsewhere"), at("runtime/Quillaro"))); // planted

    // Four runtime choices that must all be passed over: none, an open 0755 folder, one holding
    // the planted link, and one that does not exist.
    for (const QString& runtime : {QString(), at("openRuntime"), at("runtime"), at("noSuchDir")}) {
        SCOPED_TRACE(runtime.toStdString());
        auto dir = Paths::makeTemporaryDirectory(runtime, system, QString());
        ASSERT_TRUE(dir);
        EXPECT_TRUE(dir->startsWith(system + "/Quillaro-")) << dir->toStdString();
        // The random part must replace the XXXXXX placeholder, not keep it literally.
        EXPECT_NE(*dir, system + "/Quillaro-XXXXXX");
        EXPECT_EQ(modeOf(*dir), 0700u);
    }
    // elsewhere stays empty, so the planted link was never followed.
    EXPECT_TRUE(QDir(at("elsewhere")).isEmpty());
}

TEST_F(PrivateDirectoryTest, TemporaryFolderIsReusedWhileItStaysPrivate)
{
    const QString system = at("system");
    ASSERT_TRUE(makeDir(system, 0777));
    auto first = Paths::makeTemporaryDirectory(QString(), system, QString());
    ASSERT_TRUE(first);
    // Passing the previous result back returns the same path while it is still a private folder.
    EXPECT_EQ(Paths::makeTemporaryDirectory(QString(), system, *first), first);

    ASSERT_TRUE(QDir(*first).removeRecursively());
    // Once the previous folder is gone, a new one is created instead of returning the stale path.
    auto second = Paths::makeTemporaryDirectory(QString(), system, *first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(QFileInfo(*second).isDir());

    IoResult error;
    // With no system folder, nothing is returned and the reason goes into the optional error
    // out-parameter.
    EXPECT_FALSE(Paths::makeTemporaryDirectory(QString(), at("absent"), QString(), &error));
    EXPECT_FALSE(error.ok());
}

TEST(Paths, TemporaryDirectoryIsPrivate)
{
    // A runtime folder of the test's own, so nothing is left in /tmp.
    QTemporaryDir runtime;
    // Made owner-only so it qualifies as a private runtime folder.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The destructor restores or unsets XDG_RUNTIME_DIR on every exit, including an ASSERT failure
    // that returns early.
    struct Restore {
        QByteArray value;
        bool had;
        ~Restore() { had ? qputenv("XDG_RUNTIME_DIR", value) : qunsetenv("XDG_RUNTIME_DIR"); }
    } restore{saved, hadRuntime};

    IoResult error;
    auto dir = Paths::temporaryDirectory(&error);
    ASSERT_TRUE(dir) << error.error.toStdString();
    EXPECT_EQ(*dir, runtime.path() + "/Quillaro");
    EXPECT_EQ(modeOf(*dir), 0700u);
    // A second call with no error out-parameter gives the same folder.
    EXPECT_EQ(Paths::temporaryDirectory(), dir);
}

} // namespace
