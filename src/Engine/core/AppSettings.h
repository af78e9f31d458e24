#pragma once
#include <QString>

// Output folder, collision-free output names and temporary files.
namespace AppSettings {
// "outputDirectory", else <XDG Videos>/Tarvel; created on every read.
QString outputDirectory();
// A free, reserved path in the output folder: base[-suffix][ (n)].ext. Any thread.
QString outputURL(const QString& source, const QString& suffix, const QString& ext);
// A cancelled or failed job wrote nothing: its name may be handed out again.
void release(const QString& path);
// The next free, reserved "name (n).ext" after `taken` (which another program filled
// meanwhile): counts on from its own "(n)", skipping files and names handed out.
QString alternativeTo(const QString& taken);
// Publishing under another name than the reserved one is remembered until the job's
// owner asks (once) where its file went; empty when it went where it was meant to.
void recordPublished(const QString& reserved, const QString& actual);
QString takePublished(const QString& reserved);
// A fresh path in this app's scratch folder (not created), which a later launch removes
// once the app is gone.
QString temporaryFile(const QString& ext);
// Tests: forget the names handed out so far.
void resetReservedForTesting();
} // namespace AppSettings
