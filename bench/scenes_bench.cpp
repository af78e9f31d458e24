// Finds the scenes of one file the way the Scene Detection screen does (probe, scene pass,
// scenes) and prints the wall time in milliseconds and the number of scenes. Driven by
// scenes.sh.
//   scenes_bench <file> [threshold] [minimum]
#include "Engine/analysis/SceneAnalysis.h"
#include "Engine/core/ToolError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: scenes_bench <file> [threshold] [minimum]\n");
        return 2;
    }
    const double threshold = args.size() > 1 ? args[1].toDouble() : 0.3;
    const double minimum = args.size() > 2 ? args[2].toDouble() : 1.0;
    QElapsedTimer timer;
    timer.start();
    SceneAnalysis analysis;
    try {
        analysis = SceneAnalysis::run(args[0], threshold, minimum, {});
    } catch (...) {
        std::fprintf(stderr, "%s\n", qPrintable(describeError(std::current_exception())));
        return 1;
    }
    std::printf("scenes %lld in %lld ms\n", static_cast<long long>(analysis.scenes.size()),
                static_cast<long long>(timer.elapsed()));
    return 0;
}
