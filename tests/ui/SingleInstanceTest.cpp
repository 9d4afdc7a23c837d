/*
 * Checks the single-instance hand-off over a local socket. One SingleInstance listens under a name
 * and emits documentReceived or activationRequested; a later one with the same name forwards an
 * absolute path or a bare activation request. The fixture gives each test a fresh random name, so
 * tests do not meet one another's socket. Further tests check which folder defaultServerName picks
 * from XDG_RUNTIME_DIR and TMPDIR, and that folder's mode. The last test reruns this test binary
 * as a child that listens as another user, and checks that such a socket receives nothing.
 */
#include "support/RunMainQueue.h"
#include "ui/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillaro {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // A 128-bit UUID written without braces or hyphens makes each test's server name distinct, so
    // a socket left by one test cannot answer another.
    QString name = QStringLiteral("quillaro-test-") + QUuid::createUuid().toString(QUuid::Id128);
};

TEST_F(SingleInstanceTest, NothingRunsSoNothingIsForwarded)
{
    SingleInstance later(name);
    // Nothing listens under the fresh name, so the forward must report false.
    EXPECT_FALSE(later.forwardToRunningInstance(QStringLiteral("/a/Song.qlr"), 200));
}

TEST_F(SingleInstanceTest, LaterProgramsHandTheirDocumentToTheRunningOne)
{
    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    // The spies record each emission, so the test can wait on their counts while the main queue
    // runs.
    QSignalSpy documents(&running, &SingleInstance::documentReceived);
    QSignalSpy activations(&running, &SingleInstance::activationRequested);

    SingleInstance later(name);
    // The path holds a space, so it checks that the whole path survives the trip. The receiving
    // side handles it only while the main queue runs, which the next line drives until one
    // document is recorded.
    ASSERT_TRUE(later.forwardToRunningInstance(QStringLiteral("/a/My Song.qlr")));
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return documents.size() == 1; }));
    // This is the first argument of the first recorded emission.
    EXPECT_EQ(documents[0][0].toString(), "/a/My Song.qlr");

    // Forwarding no document asks only for activation: the activation spy rises while the document
    // count stays at one.
    ASSERT_TRUE(later.forwardToRunningInstance(std::nullopt));
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return activations.size() == 1; }));
    EXPECT_EQ(documents.size(), 1);
}

TEST_F(SingleInstanceTest, MalformedMessagesAreDropped)
{
    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    QSignalSpy documents(&running, &SingleInstance::documentReceived);
    QSignalSpy activations(&running, &SingleInstance::activationRequested);

    // Writes raw bytes through a bare QLocalSocket, bypassing SingleInstance's own sending, then
    // runs the main queue for up to 500 ms until the connection drops.
    auto send = [&](const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        // The result of this wait is not checked; the empty spy counts below are what the test
        // asserts.
        testing::runMainQueueUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 500);
    };
    send("relative/Song.qlr\n");                                // not absolute
    // maxMessageBytes plus ten bytes of 'x' with no newline passes the limit before any line could
    // end.
    send(QByteArray(SingleInstance::maxMessageBytes + 10, 'x')); // too long
    send("/no/newline");                                         // never finished
    // A condition that is never true just runs the main queue for the full 200 ms, so any late
    // emission is seen by the checks below.
    testing::runMainQueueUntil([] { return false; }, 200);
    EXPECT_EQ(documents.size(), 0);
    EXPECT_EQ(activations.size(), 0);

    // The server still answers afterwards.
    SingleInstance later(name);
    // The path holds a '..' part and arrives as /c/Song.qlr, so the path is resolved before
    // documentReceived is emitted.
    ASSERT_TRUE(later.forwardToRunningInstance(QStringLiteral("/b/../c/Song.qlr")));
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return documents.size() == 1; }));
    EXPECT_EQ(documents[0][0].toString(), "/c/Song.qlr");
}

TEST_F(SingleInstanceTest, StaleSocketIsReplaced)
{
    {
        // This instance listens and is destroyed at the end of the inner scope.
        SingleInstance first(name);
        ASSERT_TRUE(first.listen());
    }
    SingleInstance second(name);
    // listen must succeed under a name the destroyed instance held, which the test name calls a
    // stale socket to replace.
    EXPECT_TRUE(second.listen());
}

TEST(SingleInstancePlace, TheSocketLivesInAFolderOnlyThisUserReaches)
{
    // The environment is shared by the whole process, so the current value is saved and put back
    // at the end for the tests that follow.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Owner-only permissions (0700) make the runtime folder acceptable, so the socket goes
    // straight into it.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(SingleInstance::defaultServerName(), runtime.path() + "/quillaro.socket");

    // A runtime folder others may enter is not used: the private folder in
    // the temporary folder is.
    QFile::setPermissions(runtime.path(), QFile::permissions(runtime.path()) | QFile::ExeOther | QFile::ReadOther);
    // The fallback name carries the numeric user id, giving each user a folder of its own under
    // the temporary folder.
    const QString fallback = QDir::tempPath() + QStringLiteral("/Quillaro-%1").arg(::getuid());
    EXPECT_EQ(SingleInstance::defaultServerName(), fallback + "/instance.socket");
    qunsetenv("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR unset, the same fallback is chosen.
    EXPECT_EQ(SingleInstance::defaultServerName(), fallback + "/instance.socket");
    // After the calls the fallback folder must exist with mode 0700 and belong to the calling
    // user; stat reads both.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(fallback).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    // An empty saved value covers both unset and empty; either way the variable is removed.
    if (savedRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

// The temporary folder's "Quillaro-<uid>" made first by someone else: the
// hand-off goes through a private folder in the application-support folder.
TEST(SingleInstancePlace, AFallbackFolderTakenByAnotherUserGivesWayToOneInTheUsersOwnFolder)
{
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // TMPDIR is pointed at a fresh folder, so that QDir::tempPath, which follows TMPDIR on Unix,
    // leads the fallback into it.
    const QByteArray savedTemp = qgetenv("TMPDIR");
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", temp.path().toUtf8());
    // The per-user fallback name is created ahead of time with mode 0755, so the folder is there
    // before defaultServerName looks for it.
    const QByteArray taken = QFile::encodeName(temp.filePath(QStringLiteral("Quillaro-%1").arg(::getuid())));
    ASSERT_EQ(::mkdir(taken.constData(), 0755), 0);
    // Under root the folder is also handed to uid and gid 65534, so it belongs to another user.
    // Without root it stays this user's but keeps mode 0755. Either way the test expects it to be
    // passed over.
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(taken.constData(), 65534, 65534), 0);

    const QString name = SingleInstance::defaultServerName();
    // The next choice lies under the generic data location, in an instance folder whose mode is
    // checked below to be 0700.
    EXPECT_EQ(name, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                        + "/Quillaro/instance/instance.socket");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(name).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::documentReceived);
    // A second defaultServerName call must give the same name, so a later program reaches the
    // running one through it.
    SingleInstance later(SingleInstance::defaultServerName());
    EXPECT_TRUE(later.forwardToRunningInstance(QStringLiteral("/a/Song.qlr")));
    EXPECT_TRUE(testing::runMainQueueUntil([&] { return received.count() == 1; }));

    // qputenv, followed by qunsetenv when the saved value was empty, restores TMPDIR.
    // XDG_RUNTIME_DIR was unset above, so it is put back only if it held a value.
    qputenv("TMPDIR", savedTemp);
    if (savedTemp.isEmpty())
        qunsetenv("TMPDIR");
    if (!savedRuntime.isEmpty())
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

// A listener of another user, started by the test below in a process of its
// own: it records whatever reaches it.
TEST(SingleInstanceForeignListener, DISABLED_ListensAsAnotherUser)
{
    // This test runs only as the child started by the test below; it receives the socket path
    // through the environment.
    const QString socketPath = qEnvironmentVariable("QUILLARO_PLANTED_SOCKET");
    ASSERT_FALSE(socketPath.isEmpty());
    // Drops supplementary groups, then the gid, then the uid to 65534. The order matters: once the
    // uid is no longer root, setgroups and setgid would be refused.
    ASSERT_TRUE(::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
    QLocalServer server;
    // Opens the socket to every user, so file permissions do not refuse a connect; what is checked
    // is whether the client chooses to send.
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(server.listen(socketPath)) << server.errorString().toStdString();
    // Every byte any client sends is written to the .received file and flushed at once, so the
    // parent can read its size while this process still runs.
    QFile received(socketPath + ".received");
    ASSERT_TRUE(received.open(QIODevice::WriteOnly));
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* socket = server.nextPendingConnection())
            QObject::connect(socket, &QLocalSocket::readyRead, [&received, socket] {
                received.write(socket->readAll());
                received.flush();
            });
    });
    // The .ready file tells the parent that the server listens; it is only created after listen
    // succeeded.
    QFile(socketPath + ".ready").open(QIODevice::WriteOnly);
    // Keeps serving for up to 60 s; the parent kills the process when it is done.
    testing::runMainQueueUntil([] { return false; }, 60000);
}

TEST(SingleInstanceForeignListener, ASocketOfAnotherUserGetsNothingAndTheProgramStartsOnItsOwn)
{
    // Switching to another uid in the child needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a listener of another user needs root to be made";
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    // 0x7777 sets every read, write and execute flag for owner, user, group and others, so the
    // child, once it has dropped to uid 65534, can create its socket and files here.
    QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777));
    const QString socketPath = shared.path() + "/planted.socket";

    QProcess listener;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLARO_PLANTED_SOCKET", socketPath);
    listener.setProcessEnvironment(env);
    listener.setProcessChannelMode(QProcess::MergedChannels);
    // /proc/self/exe reruns this test binary; the filter together with the run-disabled flag makes
    // the child run only the disabled listener test.
    listener.start(QStringLiteral("/proc/self/exe"),
                   {"--gtest_also_run_disabled_tests",
                    "--gtest_filter=SingleInstanceForeignListener.DISABLED_ListensAsAnotherUser"});
    ASSERT_TRUE(listener.waitForStarted(5000));
    // Waits up to 30 s for the ready file or for the child to stop. The next line tells the two
    // apart and prints the child's merged output on failure.
    ASSERT_TRUE(testing::runMainQueueUntil(
        [&] { return QFileInfo::exists(socketPath + ".ready") || listener.state() != QProcess::Running; }, 30000));
    ASSERT_TRUE(QFileInfo::exists(socketPath + ".ready")) << listener.readAll().toStdString();

    SingleInstance later(socketPath);
    // The socket belongs to another user, so forwarding must decline: it reports false, which
    // leaves the program to start on its own.
    EXPECT_FALSE(later.forwardToRunningInstance(QStringLiteral("/home/me/Private.qlr"), 2000));
    // Runs the main queue 300 ms longer, so any bytes in flight reach the child's file before its
    // size is read.
    testing::runMainQueueUntil([] { return false; }, 300);
    // A size of zero means not a byte, not even part of the path, reached the foreign listener.
    EXPECT_EQ(QFileInfo(socketPath + ".received").size(), 0);
    listener.kill();
    listener.waitForFinished(5000);
}

} // namespace
} // namespace quillaro
