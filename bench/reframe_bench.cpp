// Auto Reframe's pieces, one per run, so bench/reframe.sh can time each beside ffmpeg doing
// the bare work (interleaved, with CPU time and peak memory from the same runs):
//   reframe_bench decode-args CLIP          the arguments of the tracking pass's own decode,
//                                           one a line (the peer runs ffmpeg with exactly these)
//   reframe_bench probe CLIP                "WIDTH HEIGHT DURATION" as the job probes them
//   reframe_bench track CLIP [W H DURATION] one tracking pass (decode + detect); with the
//                                           probe's figures given, nothing but the pass runs
//   reframe_bench encode-args CLIP DIR      tracks once, writes the command file into DIR and
//                                           prints the arguments of the job's encode, one a line
//   reframe_bench job CLIP OUTPUT           the whole job (track + encode) into OUTPUT
#include "BenchSupport.h"

#include "Engine/analysis/Reframer.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/jobs/ReframeJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace {
void printArguments(const QStringList& arguments)
{
    for (const QString& a : arguments)
        std::printf("%s\n", qPrintable(a));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchSupport::useBuildHelpers();
    if (qEnvironmentVariableIsEmpty("TARVEL_MODELS_DIR"))
        qputenv("TARVEL_MODELS_DIR",
                QFile::encodeName(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../bin/Models")));
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (args.size() < 2
        || (mode != "decode-args" && mode != "probe" && mode != "track" && mode != "encode-args" && mode != "job")
        || ((mode == "encode-args" || mode == "job") && args.size() < 3)) {
        std::fprintf(stderr,
                     "usage: reframe_bench decode-args|probe CLIP | track CLIP [W H DURATION] | "
                     "encode-args CLIP DIR | job CLIP OUTPUT\n");
        return 2;
    }
    const QString clip = args[1];
    try {
        if (mode == "track" && args.size() >= 5) {
            const QList<Reframer::Target> targets
                = Reframer::track(clip, args[2].toInt(), args[3].toInt(), args[4].toDouble(), ReframeJob::samplesPerSecond,
                                  ReframeJob::Settings().includeBodies, {}, {});
            std::fprintf(stderr, "%lld samples\n", qlonglong(targets.size()));
            return 0;
        }
        const ProbeResult probe = Probe::run(clip);
        const QSize size = probe.displayedSize().value_or(QSize());
        const double duration = probe.duration.value_or(0);
        const ReframeJob::Settings settings;
        if (mode == "decode-args") {
            printArguments(Reframer::decodeArguments(clip, size.width(), size.height(), ReframeJob::samplesPerSecond));
            return 0;
        }
        if (mode == "probe") {
            std::printf("%d %d %.6f\n", size.width(), size.height(), duration);
            return 0;
        }
        if (mode == "job") {
            QFile::remove(args[2]);
            ReframeJob::make(settings, clip, args[2])->work()([](double) {}, {});
            return 0;
        }
        const QList<Reframer::Target> targets = Reframer::track(
            clip, size.width(), size.height(), duration, ReframeJob::samplesPerSecond, settings.includeBodies, {}, {});
        int found = 0;
        for (const auto& target : targets)
            found += target.has_value();
        std::fprintf(stderr, "%lld samples, someone found in %d\n", qlonglong(targets.size()), found);
        if (mode == "track")
            return 0;

        // The job's own encode of the same clip, from the same targets.
        const ReframeJob::Geometry g = ReframeJob::geometry(ratio(settings.shape).value_or(9.0 / 16), size.width(),
                                                            size.height(), settings.shortSide);
        const auto centres = Reframer::path(targets, ReframeJob::samplesPerSecond, duration, ReframeJob::pathRate,
                                            ReframeJob::cameraMotion(settings.motion), g.boxWidth, g.boxHeight);
        const auto commands = Reframer::commands(centres, ReframeJob::pathRate, g.scaledWidth, g.scaledHeight, g.outputWidth,
                                                 g.outputHeight);
        const QString commandFile = args[2] + "/reframe-bench-commands.txt";
        QFile file(commandFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        file.write(commands.text.toUtf8());
        file.close();
        const FFmpegCommand bare
            = ReframeJob::command(settings, clip, probe, g, commands, commandFile, args[2] + "/reframe-bench-bare.mp4");
        // The job's own fixed prefix too (progress on a pipe), so both sides do the same.
        printArguments(FFmpeg::fixedPrefix() + bare.fullArguments());
    } catch (const ToolError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.errorDescription()));
        return 1;
    }
    return 0;
}
