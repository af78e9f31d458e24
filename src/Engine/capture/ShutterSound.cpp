/*
 * Finds the shutter sound's file and has the media module play it. play() looks the file up
 * through path() on each call, so a sound theme installed while the app runs is picked up.
 */
#include "Engine/capture/ShutterSound.h"

#include "Engine/core/ToolError.h"
#include "Engine/preview/MediaModule.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace ShutterSound {

namespace {
int g_played = 0;
}

QString path()
{
    // The theme's own folder first, wherever XDG_DATA_DIRS puts it.
    for (const QString& name : {QStringLiteral("sounds/freedesktop/stereo/camera-shutter.oga"),
                                QStringLiteral("sounds/freedesktop/stereo/screen-capture.oga")}) {
        const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, name);
        if (!found.isEmpty())
            return found;
    }
    // Still found when the data folders searched above leave out /usr/share.
    const QString fallback = QStringLiteral("/usr/share/sounds/freedesktop/stereo/camera-shutter.oga");
    return QFileInfo::exists(fallback) ? fallback : QString();
}

bool play()
{
    const QString file = path();
    if (file.isEmpty())
        return false;
    try {
        MediaModule::get().playSound(file);
    } catch (const ToolError& error) {
        // A missing sound never stops the screenshot.
        qWarning("%s", qPrintable(error.errorDescription()));
        return false;
    }
    // Reached only after playSound() returned without an error, so failed attempts don't count.
    ++g_played;
    return true;
}

int timesPlayed()
{
    return g_played;
}

} // namespace ShutterSound
