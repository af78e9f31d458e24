#pragma once
#include <QString>
#include <QUrl>
#include <functional>

// Shows a file in the desktop's file manager. Prefers the file manager's own
// "show this item" call (org.freedesktop.FileManager1.ShowItems over D-Bus), else opens
// the containing folder. A file that has since been moved or deleted opens its folder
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

// The two desktop calls, replaceable in tests. showItems gets file:// URIs and returns
// whether a file manager took the call; openUrl returns whether the desktop opened it.
struct Backend {
    std::function<bool(const QStringList& uris)> showItems;
    std::function<bool(const QUrl& url)> openUrl;
};
Backend defaultBackend();
// Replaces the backend (tests); an empty Backend restores the default.
void setBackend(const Backend& backend);

} // namespace FileReveal
