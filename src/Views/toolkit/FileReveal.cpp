/*
 * Turns a path into a request to the desktop and a result the user can be told about. reveal()
 * checks the disk first: an existing file goes to the backend's showItems and, if that returns
 * false, to its openUrl with the folder; a missing file goes straight to the folder. With the
 * default backend, success from showItems means only that the call was sent, and a later error
 * opens the folder from the event loop, after the result was returned.
 */
#include "Views/toolkit/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace FileReveal {

namespace {
Backend g_backend;

bool dbusShowItems(const QStringList& uris)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || uris.isEmpty())
        return false;
    // Worked out now and captured by value, because the fallback runs after this function has
    // returned. Only the first URI decides the folder.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(QUrl(uris.first()).toLocalFile()).absolutePath());
    showItemsAsync(bus, uris, [folder] { QDesktopServices::openUrl(folder); });
    return true;
}

const Backend& backend()
{
    static const Backend fallback = defaultBackend();
    // A backend with just one function set is used as it is, not topped up from the default, so
    // callers test each function before calling it.
    return g_backend.showItems || g_backend.openUrl ? g_backend : fallback;
}

bool open(const QString& folder)
{
    const Backend& b = backend();
    return b.openUrl && b.openUrl(QUrl::fromLocalFile(folder));
}
} // namespace

void showItemsAsync(const QDBusConnection& bus, const QStringList& uris, std::function<void()> fallback, int timeoutMs)
{
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
        service, QStringLiteral("ShowItems"));
    call << uris << QString();
    // No file manager running and none the bus can start: the bus itself answers with an
    // error at once. One that is starting answers when it is up, or the call times out.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [fallback = std::move(fallback)](QDBusPendingCallWatcher* w) {
            if (w->isError() && fallback)
                fallback();
            // Deferred, since the watcher is still emitting the signal that runs this lambda.
            w->deleteLater();
        });
}

Backend defaultBackend()
{
    return Backend{dbusShowItems, [](const QUrl& url) { return QDesktopServices::openUrl(url); }};
}

void setBackend(const Backend& b)
{
    g_backend = b;
}

bool openFolder(const QString& folder)
{
    return QFileInfo(folder).isDir() && open(folder);
}

Result reveal(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // Derived from the path's text, so it holds even when the file is gone.
    const QString folder = info.absolutePath();
    if (info.exists()) {
        const Backend& b = backend();
        if (b.showItems && b.showItems({QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)}))
            return {Outcome::selected, {}};
        if (open(folder))
            return {Outcome::openedFolder, {}};
        return {Outcome::failed, "Couldn't open the folder of " + name + "."};
    }
    if (QFileInfo(folder).isDir()) {
        if (open(folder))
            return {Outcome::movedOrDeleted, name + " has been moved or deleted. Its folder was opened instead."};
        return {Outcome::failed, name + " has been moved or deleted, and its folder couldn't be opened."};
    }
    return {Outcome::gone, name + " has been moved or deleted, and so has its folder."};
}

} // namespace FileReveal
