#include "ui/SingleInstance.h"

#include "platform/Paths.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace quillaro {

namespace {

// A message is the UTF-8 path followed by a newline; an empty line asks only
// to be shown.
constexpr char terminator = '\n';
constexpr int readTimeoutMs = 3000;

// True when the process at the other end of the connected socket runs as
// this user.
bool peerIsThisUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return descriptor >= 0
        && ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
        && credentials.uid == ::getuid();
}

} // namespace

QString SingleInstance::defaultServerName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir() && Paths::ensurePrivateDirectory(runtime))
        return QDir(runtime).filePath(QStringLiteral("quillaro.socket"));
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("Quillaro-%1").arg(::getuid()));
    const IoResult ownFolder = Paths::ensurePrivateDirectory(own);
    if (ownFolder)
        return QDir(own).filePath(QStringLiteral("instance.socket"));
    // Someone else holds that name (another user may create it first): a
    // folder in this user's own application-support folder serves instead.
    qWarning().noquote() << "Single instance:" << ownFolder.error << "- using the application-support folder";
    const QString support = Paths::applicationSupportDirectory();
    const QString inSupport = QDir(support).filePath(QStringLiteral("instance"));
    if (Paths::ensureDirectory(support) && Paths::ensurePrivateDirectory(inSupport))
        return QDir(inSupport).filePath(QStringLiteral("instance.socket"));
    return {};
}

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::forwardToRunningInstance(const std::optional<QString>& document, int timeoutMs)
{
    if (serverName_.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Only a program of this user gets the document.
    if (!peerIsThisUser(socket.socketDescriptor()))
        return false;
    QByteArray message = document ? document->toUtf8() : QByteArray();
    message.replace(terminator, ' ');
    message.append(terminator);
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen()
{
    if (server_)
        return server_->isListening();
    if (serverName_.isEmpty())
        return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (server_->listen(serverName_))
        return true;
    // A socket left behind by a program that did not end cleanly: nobody
    // answered on it, so it may go.
    QLocalServer::removeServer(serverName_);
    return server_->listen(serverName_);
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its message is dropped.
        QTimer::singleShot(readTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > maxMessageBytes || !socket->canReadLine()) {
                if (socket->bytesAvailable() > maxMessageBytes)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(maxMessageBytes).chopped(1);
            socket->disconnectFromServer();
            const QString path = QString::fromUtf8(line);
            if (path.isEmpty())
                Q_EMIT activationRequested();
            else if (QDir::isAbsolutePath(path) && !path.contains(QChar(0)))
                Q_EMIT documentReceived(QDir::cleanPath(path));
        });
    }
}

} // namespace quillaro
