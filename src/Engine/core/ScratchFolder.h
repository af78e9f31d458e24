#pragma once
#include <QByteArray>
#include <QString>

// The running app's own folder for scratch files (command files, join lists, rendered
// marks, score files) inside the system's temporary folder. It is held locked while the app
// runs, so a later launch can tell the folders of apps that are gone (killed, crashed) and
// remove them with what they hold, as it does with abandoned partial outputs.
namespace ScratchFolder {
// Folders are named this, then a random part. (A literal: usable before main.)
inline constexpr char prefix[] = "tarvel-scratch-";

// This process's folder, made and locked on first use (the temporary folder itself when
// none can be made). Any thread.
QString path();
// Removes the scratch folders in `parent` (the temporary folder when empty) that no running
// app holds. Returns how many went. Any thread; the app calls it once at launch.
int removeAbandoned(const QString& parent = {});
// Writes a scratch file whole, replacing it atomically. Throws ToolError::message "The disk
// holding <temporary folder> is full." when that is why, else "Couldn't write <what>: <reason>."
void write(const QString& file, const QByteArray& bytes, const QString& what);
} // namespace ScratchFolder
