#pragma once
#include <QStringList>
#include "Engine/core/Job.h"
#include "Engine/ffmpeg/ToolJob.h"

#include <QString>

class SettingsStore;

namespace GifJob {
inline const QString fpsKey = QStringLiteral("gif.fps");
inline const QString widthKey = QStringLiteral("gif.width");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {fpsKey, widthKey};
}

// The GIF Maker's settings, read once when a GIF is queued.
struct GifSettings {
    double fps = 15; // 5 to 30
    int width = 480; // pixels

    static GifSettings read(const SettingsStore& settings);
};

// Turns a section of a video into a looping GIF with a palette made for that section.
namespace GifJob {

// The longest section the screen lets the user select, in seconds.
inline constexpr double maxLength = 30;

// The whole frame rate used on the command line; a stored value that is not a finite
// number reads as the default, others are kept within 5 to 30.
int wholeFrameRate(double fps);
// "fps=15,scale=480:-1:flags=lanczos,split[s0][s1];[s0]palettegen=…;[s1][p]paletteuse=…"
QString filterGraph(double fps, int width);
// "GIF from clip.mov"
QString title(const QString& source);
FFmpegCommand command(const GifSettings& settings, const QString& source, double start, double end,
                      const QString& output);
// Reserves "<base>.gif" and makes the job; null when the section is empty. The job fails
// with "<name> has no video." for a file without a picture stream.
JobPtr make(const GifSettings& settings, const QString& source, double start, double end);

} // namespace GifJob
