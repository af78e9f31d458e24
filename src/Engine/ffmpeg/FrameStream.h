#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <stop_token>

// Decodes a video into raw frames of a fixed size through one ffmpeg run on a pipe
// (for native analysis: tracking, camera motion). ffmpeg turns rotated clips upright.
namespace FrameStream {

struct Format {
    int width = 0;
    int height = 0;
    QString pixelFormat = QStringLiteral("bgr24"); // "bgr24" (3 bytes a pixel) or "gray" (1)
    // Skip the decoder's in-loop deblocking: about a tenth less decoding work, at the cost
    // of slight blocking that detectors looking at a few frames a second don't mind.
    bool fastDecode = false;
    // Decoding threads; 0 leaves ffmpeg's own choice (a thread a core, and one more).
    int decodeThreads = 0;
    int bytesPerPixel() const;
    qsizetype frameBytes() const { return qsizetype(width) * height * bytesPerPixel(); }
};

// Called for each whole frame in order, on a thread of its own while ffmpeg goes on
// decoding the next frames; `data` is valid during the call only. Return false to stop early.
using FrameSink = std::function<bool(qsizetype index, const unsigned char* data)>;
// Each line ffmpeg writes to its error output (e.g. showinfo's frame times), on the
// calling thread; the log level is "info" when this is given, "error" otherwise.
using LogSink = std::function<void(const QString& line)>;

// Blocking. `filter` is the -vf graph; it must end in frames of exactly format's size
// (the caller scales). Reads only the first video stream, no sound or subtitles.
// Throws ToolError::missing, ToolError::failed (ffmpeg's log tail) when ffmpeg fails
// before the end, CancelledError on a stop request (ffmpeg is terminated, the sink is
// not called again), and rethrows whatever the sink throws. Returns the frame count.
qsizetype read(const QString& input, const QString& filter, const Format& format, const FrameSink& onFrame,
               std::stop_token stop, const LogSink& onLog = {});

// The arguments that run() passes to ffmpeg (without the program), for tests and benchmarks.
QStringList arguments(const QString& input, const QString& filter, const Format& format, bool withLog);

} // namespace FrameStream
