// Auto Reframe's cost on one clip, beside ffmpeg doing the bare work from the same run:
// the tracking pass beside a bare decode of the same samples, and the whole job (track and
// encode) beside a bare encode of the same output graph.
//   reframe_bench CLIP [OUTPUT_DIR] [--tracking-only]
#include "BenchSupport.h"

#include "Engine/analysis/Reframer.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/jobs/ReframeJob.h"
#include "Engine/process/Tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>

namespace {
double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}
void line(const char* what, double ours, const char* peer, double theirs, double target)
{
    std::printf("%-34s %8.1f s   %-26s %8.1f s   ratio %.2f (target <= %.1f)\n", what, ours, peer, theirs,
                ours / theirs, target);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchSupport::useBuildHelpers();
    if (qEnvironmentVariableIsEmpty("TARVEL_MODELS_DIR"))
        qputenv("TARVEL_MODELS_DIR",
                QFile::encodeName(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../bin/Models")));
    if (argc < 2) {
        std::fprintf(stderr, "usage: reframe_bench CLIP [OUTPUT_DIR]\n");
        return 2;
    }
    const QString clip = QString::fromLocal8Bit(argv[1]);
    const QString outDir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    try {
        const ProbeResult probe = Probe::run(clip);
        const QSize size = probe.displayedSize().value_or(QSize());
        const double duration = probe.duration.value_or(0);
        const ReframeJob::Settings settings;
        const QString ffmpeg = Tools::locate("ffmpeg")->url;

        // Bare decode of the samples tracking looks at, before and after the tracking pass;
        // the faster of the two stands (the machine's load may drift during the run).
        const auto bareDecode = [&] {
            QProcess decode;
            decode.setStandardOutputFile(QProcess::nullDevice());
            decode.setStandardErrorFile(QProcess::nullDevice());
            QElapsedTimer t;
            t.start();
            decode.start(ffmpeg, {"-hide_banner", "-nostdin", "-i", clip, "-vf",
                                  "fps=5,scale=w=640:h=640:force_original_aspect_ratio=decrease", "-pix_fmt", "bgr24",
                                  "-f", "rawvideo", "-"});
            decode.waitForFinished(-1);
            return seconds(t);
        };
        const double decodeBefore = bareDecode();
        QElapsedTimer t;
        t.start();
        const QList<Reframer::Target> targets = Reframer::track(clip, size.width(), size.height(), duration,
                                                                ReframeJob::samplesPerSecond, settings.includeBodies,
                                                                {}, {});
        const double tracking = seconds(t);
        const double decodeAfter = bareDecode();
        std::printf("bare decode %.1f s before tracking, %.1f s after\n", decodeBefore, decodeAfter);
        const double bareDecodeTime = std::min(decodeBefore, decodeAfter);
        int found = 0;
        for (const auto& target : targets)
            found += target.has_value();
        std::printf("%lld samples, someone found in %d\n", qlonglong(targets.size()), found);
        line("tracking pass (decode + detect)", tracking, "bare ffmpeg decode", bareDecodeTime, 1.3);

        if (argc > 3 && QByteArray(argv[3]) == "--tracking-only")
            return 0;

        // Bare encode of the same graph, from the same targets.
        const double ratio = 9.0 / 16;
        const ReframeJob::Geometry g = ReframeJob::geometry(ratio, size.width(), size.height(), settings.shortSide);
        const auto centres = Reframer::path(targets, ReframeJob::samplesPerSecond, duration, ReframeJob::pathRate,
                                            ReframeJob::cameraMotion(settings.motion), g.boxWidth, g.boxHeight);
        const auto commands =
            Reframer::commands(centres, ReframeJob::pathRate, g.scaledWidth, g.scaledHeight, g.outputWidth, g.outputHeight);
        const QString commandFile = outDir + "/reframe-bench-commands.txt";
        QFile file(commandFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        file.write(commands.text.toUtf8());
        file.close();
        const QString bareOut = outDir + "/reframe-bench-bare.mp4";
        QFile::remove(bareOut);
        const FFmpegCommand bare =
            ReframeJob::command(settings, clip, probe, g, commands, commandFile, bareOut);
        t.restart();
        FFmpeg::run(bare.fullArguments(), bare.duration, {}, {});
        const double bareEncode = seconds(t);
        QFile::remove(commandFile);

        const QString jobOut = outDir + "/reframe-bench-job.mp4";
        QFile::remove(jobOut);
        const JobPtr job = ReframeJob::make(settings, clip, jobOut);
        t.restart();
        job->work()([](double) {}, {});
        const double whole = seconds(t);
        line("whole job (track + encode)", whole, "bare ffmpeg encode", bareEncode, 1.5);
        QFile::remove(bareOut);
        QFile::remove(jobOut);
    } catch (const ToolError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.errorDescription()));
        return 1;
    }
    return 0;
}
