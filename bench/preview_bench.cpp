// Measures what the preview costs (run by preview_bench.sh; not a test).
//   preview_bench video FILE [--no-live]   time to duration, first picture, each tile, whole filmstrip
//   preview_bench peaks FILE [RUNS]         WaveformReader::peaks(FILE, 600), median wall time of RUNS
//   preview_bench waveform FILE             a PlayerModel load of an audio file until its waveform
#include "BenchSupport.h"
#include "Engine/preview/PlayerModel.h"
#include "Engine/preview/WaveformReader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {
using BenchSupport::NoLivePlayer;

// The padded label lines the times up in a column, and the flush shows each one as it is measured
// even when the output goes to a pipe.
void line(const char* what, qint64 ms)
{
    std::fprintf(stdout, "%-28s %6lld ms\n", what, static_cast<long long>(ms));
    std::fflush(stdout);
}

// Connects handlers that print the time of each event, then loads the file and runs the event loop
// until one of the timers ends it. The handlers hold references to the locals, which stay valid
// because exec() doesn't return before then.
int video(const QString& path, bool live)
{
    std::unique_ptr<PlayerModel> model = live
        ? std::make_unique<PlayerModel>()
        : std::make_unique<PlayerModel>(std::make_unique<NoLivePlayer>(), PlayerModel::Readers::standard());
    model->player().setShowsVideo(true);
    QElapsedTimer clock;
    bool picture = false;
    int tiles = 0;
    // A picture can come as a live frame or as a still; whichever is first sets the flag and is
    // timed, and later ones are ignored.
    auto firstPicture = [&] {
        if (!picture) {
            picture = true;
            line("first picture", clock.elapsed());
        }
    };
    QObject::connect(&model->player(), &LivePlayer::frameChanged, [&](const std::shared_ptr<const LiveFrame>& f) {
        // The signal can carry a null frame, which is no picture and must not stop the
        // measurement.
        if (f)
            firstPicture();
    });
    QObject::connect(model.get(), &PlayerModel::stillChanged, [&] {
        if (!model->still().isNull())
            firstPicture();
    });
    QObject::connect(model.get(), &PlayerModel::loadDecided, [&] {
        std::fprintf(stdout, "%-28s %6lld ms  (%.2f s, %s)\n", "duration known", static_cast<long long>(clock.elapsed()),
                     model->duration(), model->canPlay() ? "live" : "ffmpeg stills");
    });
    QObject::connect(model.get(), &PlayerModel::thumbnailChanged, [&](int i) {
        ++tiles;
        // Tiles are counted as they arrive, whatever their index, so the first tile is the
        // earliest one and not the leftmost.
        if (tiles == 1)
            line("first tile", clock.elapsed());
        Q_UNUSED(i);
    });
    QObject::connect(model.get(), &PlayerModel::loadFinished, [&] {
        // The 12 is plain text, not read from the model, so it has to follow any change in the
        // filmstrip's tile count.
        std::fprintf(stdout, "%-28s %6lld ms  (%d of 12 tiles)\n", "whole filmstrip", static_cast<long long>(clock.elapsed()), tiles);
        // Stays a little after the filmstrip is done so that a first picture that comes later is
        // still reported; live playback gets the longer wait.
        QTimer::singleShot(live ? 1500 : 300, qApp, [] { QApplication::quit(); });
    });
    QTimer::singleShot(30000, qApp, [] {
        std::fprintf(stdout, "timed out\n");
        QApplication::exit(1);
    });
    // Started just before load(), so the times leave out building the model and the handlers.
    clock.start();
    model->load(path);
    return QApplication::exec();
}

// Plays for a second: does the playhead move and do pictures arrive?
int play(const QString& path)
{
    PlayerModel model;
    model.player().setShowsVideo(true);
    int frames = 0;
    // Adds 1 for a real frame and 0 for a null one.
    QObject::connect(&model.player(), &LivePlayer::frameChanged,
                     [&](const std::shared_ptr<const LiveFrame>& f) { frames += f != nullptr; });
    QObject::connect(&model, &PlayerModel::loadDecided, [&] {
        if (!model.canPlay()) {
            std::fprintf(stdout, "not live\n");
            QApplication::quit();
            return;
        }
        // Starts from the middle, away from both ends of the file. For a 10 s clip the playhead
        // should go from 5.00 to about 6.00.
        model.seek(model.duration() / 2);
        QTimer::singleShot(300, [&] {
            // Taken after the 300 ms wait so that pictures delivered by the seek aren't counted as
            // playback.
            const int before = frames;
            model.play();
            // The count is captured by copy because it belongs to the outer handler, which has
            // returned when this timer fires.
            QTimer::singleShot(1000, [&, before] {
                std::fprintf(stdout, "after 1 s of play: playhead %.2f of %.2f, %d frames, playing %d\n",
                             model.currentTime(), model.duration(), frames - before, int(model.isPlaying()));
                QApplication::quit();
            });
        });
    });
    // Ends with code 1 if no result has been printed within 20 seconds.
    QTimer::singleShot(20000, qApp, [] { QApplication::exit(1); });
    model.load(path);
    return QApplication::exec();
}

int peaks(const QString& path, int runs)
{
    QVector<qint64> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        // Runs on this thread and returns when the peaks are ready, so the clock around it gives
        // the full wall time.
        const QVector<float> p = WaveformReader::peaks(path, 600);
        times << clock.elapsed();
        if (p.size() != 600)
            std::fprintf(stdout, "unexpected peak count %d\n", int(p.size()));
    }
    std::sort(times.begin(), times.end());
    // Sorted times of 70, 80 and 90 ms give index 1, so 80; with an even number of runs it is the
    // higher of the two middle ones.
    line("WaveformReader::peaks median", times[times.size() / 2]);
    return 0;
}

// Times one load from just before load() to loadFinished, which also ends the event loop, and
// prints when the duration was known on the way.
int waveform(const QString& path)
{
    PlayerModel model;
    QElapsedTimer clock;
    QObject::connect(&model, &PlayerModel::loadDecided, [&] { line("duration known", clock.elapsed()); });
    QObject::connect(&model, &PlayerModel::loadFinished, [&] {
        std::fprintf(stdout, "%-28s %6lld ms  (%d peaks)\n", "waveform shown", static_cast<long long>(clock.elapsed()),
                     int(model.waveform().size()));
        QApplication::quit();
    });
    clock.start();
    model.load(path);
    return QApplication::exec();
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The first argument is the program's own name, so three entries mean a command and a file.
    // --no-live may stand anywhere.
    if (args.size() >= 3 && args[1] == "video")
        return video(args[2], !args.contains("--no-live"));
    if (args.size() >= 3 && args[1] == "play")
        return play(args[2]);
    // RUNS defaults to 3 when it is left out.
    if (args.size() >= 3 && args[1] == "peaks")
        return peaks(args[2], args.size() > 3 ? args[3].toInt() : 3);
    if (args.size() >= 3 && args[1] == "waveform")
        return waveform(args[2]);
    std::fprintf(stderr, "usage: preview_bench video FILE [--no-live] | peaks FILE [RUNS] | waveform FILE\n");
    return 2;
}
