#pragma once

// One running program per user: a program started while another runs hands
// its document (or only the wish to be shown) to the running one through a
// local socket in a folder that only this user can reach, and ends. A
// listener of another user never gets it: the program then starts on its own.

#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;

namespace quillaro {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Longest message taken from a connection; a longer one is dropped.
    static constexpr qsizetype maxMessageBytes = 16 * 1024;

    // The socket's path: in $XDG_RUNTIME_DIR when that is private to this
    // user, else in the private folder "Quillaro-<uid>" of the system's
    // temporary folder, else (that name taken by someone else) in the
    // private folder "instance" of the application-support folder; empty
    // when none can be had.
    static QString defaultServerName();

    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands the document (nothing: only a request to be shown) to a running
    // program; true when one took it.
    bool forwardToRunningInstance(const std::optional<QString>& document, int timeoutMs = 2000);
    // Starts taking requests of later programs; false when the socket could
    // not be made.
    bool listen();

Q_SIGNALS:
    // An absolute path handed over by a later program.
    void documentReceived(const QString& path);
    // A later program was started without a document.
    void activationRequested();

private:
    void accept();

    QString serverName_;
    QLocalServer* server_ = nullptr;
};

} // namespace quillaro
