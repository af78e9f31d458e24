// Stabilizer measurement and graph, run by hand (bench/stabilizer.sh drives it):
//   stabilizer_bench measure FILE              per-frame motion as CSV (pixels of the
//                                              displayed size, radians), the time on stderr
//   stabilizer_bench graph FILE COMMANDS [borders]  measures, writes the command file and
//                                              prints the -vf graph (Medium strength)
#include "BenchSupport.h"
#include "Engine/analysis/Stabilizer.h"
#include "Engine/core/ToolError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchSupport::useBuildHelpers();
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2 || (args[0] != QLatin1String("measure") && args[0] != QLatin1String("graph"))) {
        std::fprintf(stderr, "usage: stabilizer_bench measure FILE | graph FILE COMMANDS [borders]\n");
        return 2;
    }
    try {
        QElapsedTimer timer;
        timer.start();
        const Stabilizer::Motion motion = Stabilizer::measure(args[1], {});
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (args[0] == QLatin1String("measure")) {
            std::fprintf(stderr, "measure_seconds=%.3f frames=%lld\n", seconds, static_cast<long long>(motion.dx.size()));
            std::printf("frame,time,dx,dy,da\n");
            for (qsizetype i = 0; i < motion.dx.size(); ++i)
                std::printf("%lld,%.6f,%.6f,%.6f,%.8f\n", static_cast<long long>(i), motion.times[i],
                            motion.dx[i] * motion.size.width(), motion.dy[i] * motion.size.height(), motion.da[i]);
            return 0;
        }
        const bool zoom = args.value(3) != QLatin1String("borders");
        std::printf("%s\n", qPrintable(Stabilizer::filter(motion, Stabilizer::Settings {}, zoom, args.value(2))));
    } catch (const ToolError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.errorDescription()));
        return 1;
    }
    return 0;
}
