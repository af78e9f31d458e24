#pragma once
#include <QString>
#include <QUrl>
#include <functional>

class QDBusConnection;

// Shows a file in the desktop's file manager. Prefers the file manager's own
// "show this item" call (org.freedesktop.FileManager1.ShowItems over D-Bus), else opens
// the containing folder. The D-Bus call never blocks the caller: a file manager that has
// to start first may take seconds, so the answer is awaited in the background and the
// folder is opened instead when the call fails or nobody answers. A file that has since been moved or deleted opens its folder
// (or says that the folder is gone too); the caller always gets a result to show.
namespace FileReveal {

enum class Outcome {
    selected,      // the file manager shows the file selected
    openedFolder,  // the folder holding the file was opened
    movedOrDeleted,// the file is gone; its folder was opened instead
    gone,          // neither the file nor its folder exists
    failed,        // nothing could open it
};

struct Result {
    Outcome outcome;
    QString message; // a sentence for the user; empty for `selected` and `openedFolder`
    bool ok() const { return outcome == Outcome::selected || outcome == Outcome::openedFolder; }
};

Result reveal(const QString& path);
// Opens a folder (creating nothing). False when the desktop could not open it.
bool openFolder(const QString& folder);

// Sends ShowItems for `uris` on `bus` and returns at once. `fallback` runs later on this
// thread when the call fails (no file manager, error reply) or gets no answer in timeoutMs.
void showItemsAsync(const QDBusConnection& bus, const QStringList& uris, std::function<void()> fallback,
                    int timeoutMs = 5000);

// The two desktop calls, replaceable in tests. showItems gets file:// URIs and returns
// whether the call went out to a file manager (the default one then takes care of a
// failed call itself); openUrl returns whether the desktop opened it.
struct Backend {
    std::function<bool(const QStringList& uris)> showItems;
    std::function<bool(const QUrl& url)> openUrl;
};
Backend defaultBackend();
// Replaces the backend (tests); an empty Backend restores the default.
void setBackend(const Backend& backend);

} // namespace FileReveal
