/*
 * Shows a file in the desktop's file manager. A replacement function, set by setFileRevealer and
 * held in one static, takes precedence; otherwise a ShowItems call is sent asynchronously on the
 * session bus, and the file's folder is opened when there is no bus or the call fails.
 */
#include "ui/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace quillaro {

namespace {

FileRevealer& replacement()
{
    static FileRevealer revealer;
    return revealer;
}

void openFolderOf(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

FileRevealer setFileRevealer(FileRevealer revealer)
{
    // Swaps in the new function and hands back the old one, so a caller can restore it later.
    return std::exchange(replacement(), std::move(revealer));
}

void revealFileInFileManager(const QString& path)
{
    if (const FileRevealer& reveal = replacement()) {
        reveal(path);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, sent empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // The watcher has no parent and deletes itself after the reply; path is captured by value
    // because this function returns before the reply arrives.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), nullptr);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            openFolderOf(path);
        finished->deleteLater();
    });
}

} // namespace quillaro
