// Shows MediaTrimmers on real files, for looking at them (and screenshots under Xvfb).
//   player_demo [--mode range|point|preview] [--max S] [--no-live] [--seek S] [--play MS]
//               [--shot out.png] [--dark] file [file...]
// One trimmer per file, stacked. With --shot the window is grabbed once every file has
// loaded (after --play milliseconds of playback when given) and the program ends.
#include "Engine/PlayerModel.h"
#include "Views/MediaTrimmer.h"
#include "Views/Studio.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// A live player that can't play anything: every file goes the ffmpeg way.
class NoLivePlayer final : public LivePlayer {
public:
    void open(const QString& path) override
    {
        QTimer::singleShot(0, this, [this, path] { emit opened(path, Info{}); });
    }
    void clear() override {}
    void play() override {}
    void pause() override {}
    void seek(double) override {}
    double position() const override { return 0; }
    bool isRunning() const override { return false; }
    void setVideoSink(QVideoSink*) override {}
};

// A crop-frame stand-in for preview mode: outlines the displayed picture rectangle.
class PictureOutline : public QWidget {
public:
    PictureOutline(MediaTrimmer* trimmer, QSize picture) : m_trimmer(trimmer), m_picture(picture)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(Studio::warning(), 2));
        p.drawRect(MediaTrimmer::pictureRect(size(), m_picture).adjusted(1, 1, -1, -1));
    }

private:
    MediaTrimmer* m_trimmer;
    QSize m_picture;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({"mode", "range, point or preview", "mode", "range"});
    cli.addOption({"max", "maximum selection length (s)", "seconds"});
    cli.addOption({"no-live", "preview every file through ffmpeg"});
    cli.addOption({"seek", "move the playhead here once loaded", "seconds"});
    cli.addOption({"play", "play this long before the shot", "ms"});
    cli.addOption({"shot", "grab the window to this PNG and quit", "file"});
    cli.addOption({"dark", "dark appearance"});
    cli.addOption({"overlay", "outline a WxH picture in preview mode", "WxH"});
    cli.addPositionalArgument("files", "media files");
    cli.process(app);

    if (cli.isSet("dark")) {
        Studio::setDarkOverride(true);
        app.setPalette(Studio::applicationPalette(true));
    } else {
        app.setPalette(Studio::applicationPalette(false));
    }
    const QString modeName = cli.value("mode");
    const MediaTrimmer::Mode mode = modeName == "point" ? MediaTrimmer::Mode::point
        : modeName == "preview"                         ? MediaTrimmer::Mode::preview
                                                        : MediaTrimmer::Mode::range;

    QWidget window;
    window.setWindowTitle("Preview");
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    QList<MediaTrimmer*> trimmers;
    for (const QString& file : cli.positionalArguments()) {
        MediaTrimmer* t = cli.isSet("no-live")
            ? new MediaTrimmer(mode, new PlayerModel(std::make_unique<NoLivePlayer>(), PlayerModel::Readers::standard()))
            : new MediaTrimmer(mode);
        if (cli.isSet("max"))
            t->setMaxLength(cli.value("max").toDouble());
        if (mode == MediaTrimmer::Mode::preview) {
            t->setPreviewHeight(340);
            const QStringList wh = cli.value("overlay").split('x');
            if (wh.size() == 2)
                t->setPictureOverlay(new PictureOutline(t, QSize(wh[0].toInt(), wh[1].toInt())));
        }
        auto* caption = new QLabel(file.section('/', -1));
        column->addWidget(caption);
        column->addWidget(t);
        trimmers << t;
        QObject::connect(t, &MediaTrimmer::selectionChanged, [file](double s, double e) {
            qInfo("%s: selection %.3f .. %.3f", qPrintable(file.section('/', -1)), s, e);
        });
        t->load(file);
    }
    column->addStretch(1);
    window.resize(900, 420 * std::max<qsizetype>(1, trimmers.size()));
    window.show();

    if (cli.isSet("shot")) {
        const QString shot = cli.value("shot");
        const int playMs = cli.value("play").toInt();
        const bool seek = cli.isSet("seek");
        const double seekTo = cli.value("seek").toDouble();
        auto* poll = new QTimer(&app);
        auto stage = std::make_shared<int>(0);
        auto finished = std::make_shared<QSet<const PlayerModel*>>();
        for (MediaTrimmer* t : trimmers) {
            const PlayerModel* m = &t->model();
            QObject::connect(m, &PlayerModel::loadFinished, [finished, m] { finished->insert(m); });
        }
        QObject::connect(poll, &QTimer::timeout, [=, &window] {
            for (MediaTrimmer* t : trimmers) {
                const PlayerModel& m = t->model();
                if (m.isLoading())
                    return;
                if (!finished->contains(&m))
                    return;
            }
            if (*stage == 0) {
                *stage = 1;
                for (MediaTrimmer* t : trimmers) {
                    if (seek)
                        t->model().seek(seekTo);
                    if (playMs > 0)
                        t->model().play();
                }
                poll->stop();
                QTimer::singleShot(std::max(playMs, 400), [=, &window] {
                    for (MediaTrimmer* t : trimmers)
                        t->model().pause();
                    QTimer::singleShot(300, [=, &window] {
                        window.grab().save(shot);
                        qInfo("saved %s", qPrintable(shot));
                        QApplication::quit();
                    });
                });
            }
        });
        poll->start(100);
        QTimer::singleShot(60000, [] {
            qWarning("gave up waiting for the previews");
            QApplication::exit(1);
        });
    }
    return app.exec();
}
