#include "support/RunMainQueue.h"
#include "ui/SingleInstance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QUuid>
#include <gtest/gtest.h>

namespace quillaro {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    QString name = QStringLiteral("quillaro-test-") + QUuid::createUuid().toString(QUuid::Id128);
};

TEST_F(SingleInstanceTest, NothingRunsSoNothingIsForwarded)
{
    SingleInstance later(name);
    EXPECT_FALSE(later.forwardToRunningInstance(QStringLiteral("/a/Song.qlr"), 200));
}

TEST_F(SingleInstanceTest, LaterProgramsHandTheirDocumentToTheRunningOne)
{
    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    QSignalSpy documents(&running, &SingleInstance::documentReceived);
    QSignalSpy activations(&running, &SingleInstance::activationRequested);

    SingleInstance later(name);
    ASSERT_TRUE(later.forwardToRunningInstance(QStringLiteral("/a/My Song.qlr")));
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return documents.size() == 1; }));
    EXPECT_EQ(documents[0][0].toString(), "/a/My Song.qlr");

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

    auto send = [&](const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        testing::runMainQueueUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 500);
    };
    send("relative/Song.qlr\n");                                // not absolute
    send(QByteArray(SingleInstance::maxMessageBytes + 10, 'x')); // too long
    send("/no/newline");                                         // never finished
    testing::runMainQueueUntil([] { return false; }, 200);
    EXPECT_EQ(documents.size(), 0);
    EXPECT_EQ(activations.size(), 0);

    // The server still answers afterwards.
    SingleInstance later(name);
    ASSERT_TRUE(later.forwardToRunningInstance(QStringLiteral("/b/../c/Song.qlr")));
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return documents.size() == 1; }));
    EXPECT_EQ(documents[0][0].toString(), "/c/Song.qlr");
}

TEST_F(SingleInstanceTest, StaleSocketIsReplaced)
{
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.listen());
    }
    SingleInstance second(name);
    EXPECT_TRUE(second.listen());
}

} // namespace
} // namespace quillaro
