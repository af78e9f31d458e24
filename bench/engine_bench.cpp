// Runs one ffmpeg conversion through FFmpeg::run, or one waveform read, and prints the
// wall time in milliseconds. Driven by engine_overhead.sh.
//   engine_bench convert <duration-seconds> <ffmpeg arguments...>
//   engine_bench waveform <file> [buckets]
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/core/ToolError.h"
#include "Engine/preview/WaveformReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <atomic>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: engine_bench convert <duration> <args...> | waveform <file> [buckets]\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    if (args[0] == QLatin1String("convert")) {
        std::atomic<int> reports {0};
        try {
            FFmpeg::run(args.mid(2), args[1].toDouble(), [&](double) { ++reports; });
        } catch (...) {
            std::fprintf(stderr, "%s\n", qPrintable(describeError(std::current_exception())));
            return 1;
        }
    } else if (args[0] == QLatin1String("waveform")) {
        const int buckets = args.size() > 2 ? args[2].toInt() : 600;
        const QVector<float> peaks = WaveformReader::peaks(args[1], buckets);
        if (peaks.isEmpty()) {
            std::fprintf(stderr, "no peaks\n");
            return 1;
        }
    } else {
        return 2;
    }
    std::printf("%lld\n", static_cast<long long>(timer.elapsed()));
    return 0;
}
