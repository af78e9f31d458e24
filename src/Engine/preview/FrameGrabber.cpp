/*
 * Fetches a single picture from a file by running ffmpeg and reading a PNG from its standard
 * output, with no temporary file. A missing ffmpeg, an unsuitable path, a failed run and empty
 * output all give the same null image, so callers learn no reason.
 */
#include "Engine/preview/FrameGrabber.h"

#include "Engine/core/InputFile.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/process/Shell.h"
#include "Engine/process/Tools.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace FrameGrabber {

QImage frame(const QString& path, double at, int width)
{
    const auto ffmpeg = Tools::locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        return {};
    try {
        InputFile::requireRegular(path); // a pipe would hold ffmpeg, and this thread, forever
    } catch (const ToolError&) {
        return {};
    }
    const double t = (std::isnan(at) || at < 0) ? 0.0 : at;
    // An absolute path starts with a slash, so a name such as "a:b.mp4" isn't read as a protocol.
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // -ss stands before -i, so ffmpeg seeks in the input instead of decoding everything up to t.
    const QStringList arguments = QStringList {
        QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-ss"), QString::number(t, 'f', 3)} + FFmpeg::literalInputOptions(file) + QStringList {
        QStringLiteral("-i"), file,
        QStringLiteral("-frames:v"), QStringLiteral("1"),
        QStringLiteral("-vf"), QStringLiteral("scale=") + QString::number(width) + QStringLiteral(":-2"),
        QStringLiteral("-f"), QStringLiteral("image2pipe"), QStringLiteral("-c:v"), QStringLiteral("png"),
        QStringLiteral("-")};
    QByteArray bytes;
    try {
        bytes = Shell::capture(ffmpeg->url, arguments);
    } catch (...) {
        return {};
    }
    // A time past the last frame can yield no picture without an error.
    if (bytes.isEmpty())
        return {};
    return QImage::fromData(bytes, "PNG");
}

} // namespace FrameGrabber
