/*
 * Shows a path in the file manager by working down a chain of fallbacks: select the file, else
 * open its folder, else explain what is missing. The desktop calls go through a replaceable pair
 * of functions, so the choice of outcome is separate from D-Bus and the URL opener. A failed call
 * moves on to the next step or becomes a result with a message.
 */
#include "Views/FileReveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace FileReveal {

namespace {
Backend g_backend;

bool dbusShowItems(const QStringList& uris)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // A file manager that is running, or one the bus can start on demand.
    const bool running = bus.interface()->isServiceRegistered(service).value();
    // Asking the bus first avoids a call to a service that is neither running nor startable, and
    // lets reveal() go straight to opening the folder.
    if (!running) {
        const QStringList activatable = bus.interface()->activatableServiceNames().value();
        if (!activatable.contains(service))
            return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
        service, QStringLiteral("ShowItems"));
    call << uris << QString();
    // This blocks the calling thread for up to 5 seconds. A timeout or an error gives a reply of
    // another type, hence false and the folder fallback.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

const Backend& backend()
{
    static const Backend fallback = defaultBackend();
    // One set function is enough to select the replacement as a whole; the missing one isn't
    // filled from the default. That is why callers test each function before calling it.
    return g_backend.showItems || g_backend.openUrl ? g_backend : fallback;
}

bool open(const QString& folder)
{
    const Backend& b = backend();
    return b.openUrl && b.openUrl(QUrl::fromLocalFile(folder));
}
} // namespace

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
    const QString folder = info.absolutePath();
    if (info.exists()) {
        const Backend& b = backend();
        // The item goes out as an encoded URI, so "a b.mp3" is sent as "a%20b.mp3".
        if (b.showItems && b.showItems({QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)}))
            return {Outcome::selected, {}};
        if (open(folder))
            return {Outcome::openedFolder, {}};
        return {Outcome::failed, "Couldn't open the folder of " + name + "."};
    }
    // From here the file doesn't exist. Testing the folder separately tells a missing folder from
    // one that the desktop couldn't open.
    if (QFileInfo(folder).isDir()) {
        if (open(folder))
            return {Outcome::movedOrDeleted, name + " has been moved or deleted. Its folder was opened instead."};
        return {Outcome::failed, name + " has been moved or deleted, and its folder couldn't be opened."};
    }
    return {Outcome::gone, name + " has been moved or deleted, and so has its folder."};
}

} // namespace FileReveal
