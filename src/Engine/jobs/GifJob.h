#pragma once
#include "Engine/core/Job.h"
#include "Engine/ffmpeg/ToolJob.h"

#include <QString>

class SettingsStore;

// The GIF Maker's settings, read once when a GIF is queued.
struct GifSettings {
    double fps = 15; // "gif.fps", 5 to 30
    int width = 480; // "gif.width", pixels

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
