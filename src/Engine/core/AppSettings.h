#pragma once
#include <QString>

// Output folder, collision-free output names and temporary files.
namespace AppSettings {
// "outputDirectory", else <XDG Videos>/Tarvel; created on every read.
QString outputDirectory();
// A free, reserved path in the output folder: base[-suffix][ (n)].ext. Any thread.
QString outputURL(const QString& source, const QString& suffix, const QString& ext);
// A fresh path in the temporary folder (not created).
QString temporaryFile(const QString& ext);
// Tests: forget the names handed out so far.
void resetReservedForTesting();
} // namespace AppSettings
