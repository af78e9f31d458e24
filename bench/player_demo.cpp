// Shows MediaTrimmers on real files, for looking at them (and screenshots under Xvfb).
//   player_demo [--mode range|point|preview] [--max S] [--no-live] [--seek S] [--play MS]
//               [--shot out.png] [--dark] [--walk DIR] file [file...]
// One trimmer per file, stacked. With --shot the window is grabbed once every file has
// loaded (after --play milliseconds of playback when given) and the program ends.
// With --walk the first trimmer is used as a user would (click on the timeline, Space to
// play and pause, Set In, drag the end handle, a bad time typed), with a grab of the
// window after each step saved into DIR, then the program ends.
#include "BenchSupport.h"
#include "Engine/preview/PlayerModel.h"
#include "Views/preview/MediaTrimmer.h"
#include "Views/preview/TimeField.h"
#include "Views/preview/TimelineBar.h"
#include "Views/theme/Studio.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <QVBoxLayout>

namespace {
using BenchSupport::NoLivePlayer;
using BenchSupport::mouse;

// A crop-frame stand-in for preview mode: outlines the displayed picture rectangle.
class PictureOutline : public QWidget {
public:
    // The widget only draws; its place over the picture comes from setPictureOverlay() in main(),
    // which gets it without a parent.
    PictureOutline(MediaTrimmer* trimmer, QSize picture) : m_trimmer(trimmer), m_picture(picture)
    {
        // Lets clicks and drags fall through to what lies beneath, so that the outline can cover
        // the picture without taking its mouse input.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(Studio::warning(), 2));
        // The rectangle is worked out again at every paint from the current size, so the outline
        // follows a resize. A 2-pixel pen is centred on the edge it draws, so each edge moves in
        // by 1 to keep the stroke inside the picture.
        p.drawRect(MediaTrimmer::pictureRect(size(), m_picture).adjusted(1, 1, -1, -1));
    }

private:
    MediaTrimmer* m_trimmer;
    QSize m_picture;
};

// Sends a press and then a release straight to the widget with sendEvent(), so the handlers have
// run by the time this returns and the window needs no keyboard focus from the window system.
void key(QWidget* w, int k, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// One step of the walk: what to do, and how long to wait before the grab.
struct Step {
    // Goes into both the log line and the PNG's file name, so it must hold only characters a file
    // name can have.
    QString name;
    std::function<void()> act;
    // Counted from the moment act returns, with the event loop running.
    int waitMs;
};

// Runs only the first step before returning; timers carry on with the rest, so the window and the
// trimmer must live until the program quits. The steps build on each other: the second Space
// pauses what the first one started, and the drag begins where the end handle is by then.
void walk(QWidget* window, MediaTrimmer* t, const QString& dir)
{
    auto* bar = t->findChild<TimelineBar*>();
    // Finds a button by its exact visible text. When the text doesn't match, the step does
    // nothing, but its grab is still saved.
    auto button = [t](const QString& text) -> QPushButton* {
        for (QPushButton* b : t->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    };
    auto field = [t](const QString& label) -> TimeField* {
        for (TimeField* f : t->findChildren<TimeField*>())
            if (f->caption()->text() == label)
                return f;
        return nullptr;
    };
    // Turns a share of the strip's width into a point at its middle height, in the bar's own
    // coordinates: with a strip from x = 10 that is 800 wide, 0.4 gives x = 330.
    auto stripPoint = [bar](double fraction) {
        const QRectF s = bar->stripRect();
        return QPointF(s.left() + s.width() * fraction, s.center().y());
    };
    auto log = [t](const QString& what) {
        qInfo("%-28s playhead %7.3f  playing %d  selection %.3f .. %.3f", qPrintable(what), t->model().currentTime(),
            int(t->model().isPlaying()), t->start(), t->end());
    };
    // The steps run after walk() has returned, so they capture the pointers and helper lambdas by
    // value; a reference to a local would be dangling by then.
    auto steps = std::make_shared<QList<Step>>(QList<Step>{
        {"loaded", [] {}, 300},
        {"scrub-to-40pct", [=] {
             mouse(bar, QEvent::MouseButtonPress, stripPoint(0.4));
             mouse(bar, QEvent::MouseButtonRelease, stripPoint(0.4));
         }, 700},
        {"space-plays", [=] {
             // A focused button or text field would take the Space for itself, so the focus is
             // dropped and the key goes to the window.
             if (QWidget* f = QApplication::focusWidget())
                 f->clearFocus();
             key(window, Qt::Key_Space, " ");
         }, 1200},
        {"space-pauses", [=] { key(window, Qt::Key_Space, " "); }, 500},
        {"set-in", [=] { if (QPushButton* b = button("Set In")) b->click(); }, 300},
        {"drag-end-handle-to-90pct", [=] {
             // Read when the step runs, not when the list is built, because the steps before it
             // can change the selection. endX counts from the strip's left edge, hence the sum
             // below.
             const TimelineBar::Layout l = bar->layout();
             const QPointF from(bar->stripRect().left() + l.endX, bar->stripRect().center().y());
             mouse(bar, QEvent::MouseButtonPress, from);
             // A stop halfway makes this a drag with more than one move: from x = 700 to x = 630
             // it passes 665.
             mouse(bar, QEvent::MouseMove, (from + stripPoint(0.9)) / 2);
             mouse(bar, QEvent::MouseMove, stripPoint(0.9));
             mouse(bar, QEvent::MouseButtonRelease, stripPoint(0.9));
         }, 700},
        {"bad-start-typed", [=] {
             if (TimeField* f = field("Start")) {
                 // setText() only fills the editor in; the Return that follows is what enters the
                 // text, and "abc" can't be read as a time.
                 f->editor()->setText("abc");
                 key(f->editor(), Qt::Key_Return, "\r");
             }
         }, 300},
        {"frame-forward", [=] {
             // The button is known here only by its tooltip, so a change of that wording must be
             // made here too.
             for (QToolButton* b : t->findChildren<QToolButton*>())
                 if (b->toolTip() == "Forward one frame")
                     b->click();
         }, 700},
    });
    auto index = std::make_shared<int>(0);
    // Held by pointer so that the function can call itself again from a timer after walk() has
    // returned.
    auto next = std::make_shared<std::function<void()>>();
    *next = [=] {
        if (*index >= steps->size()) {
            QApplication::quit();
            return;
        }
        // The index moves on before the grab, so inside the timer it is already the step's number
        // counted from 1.
        const Step step = steps->at((*index)++);
        step.act();
        // A timer rather than a sleep: seeking, playback and repainting need the event loop to go
        // on during the wait.
        QTimer::singleShot(step.waitMs, [=] {
            log(step.name);
            // Two digits with a leading zero keep the files in step order: 01-loaded.png up to
            // 08-frame-forward.png.
            const QString file = QString("%1/%2-%3.png").arg(dir).arg(*index, 2, 10, QChar('0')).arg(step.name);
            window->grab().save(file);
            (*next)();
        });
    };
    (*next)();
}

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
    cli.addOption({"walk", "use the first trimmer as a user would, grabbing each step into DIR", "dir"});
    cli.addPositionalArgument("files", "media files");
    // Ends the program by itself for --help or an unknown option.
    cli.process(app);

    if (cli.isSet("dark")) {
        Studio::setDarkOverride(true);
        app.setPalette(Studio::applicationPalette(true));
    } else {
        app.setPalette(Studio::applicationPalette(false));
    }
    const QString modeName = cli.value("mode");
    // A name other than point or preview falls back to range.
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
            // "1920x1080" splits into two parts and gives a 1920 by 1080 outline; without the
            // option there are not two parts and no outline is made.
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
    // Each trimmer gets 420 pixels of height, so two files give 840; the minimum of 1 keeps a
    // usable window when no file is named.
    window.resize(900, 420 * std::max<qsizetype>(1, trimmers.size()));
    window.show();

    if (cli.isSet("walk") && !trimmers.isEmpty()) {
        MediaTrimmer* first = trimmers.first();
        const QString dir = cli.value("walk");
        // Keeps the walk to a single run if loadFinished comes again. The flag is shared because
        // the handler outlives this block.
        auto started = std::make_shared<bool>(false);
        QObject::connect(&first->model(), &PlayerModel::loadFinished, &window, [=, &window] {
            if (*started)
                return;
            *started = true;
            QTimer::singleShot(200, &window, [=, &window] { walk(&window, first, dir); });
        });
    }

    if (cli.isSet("shot")) {
        const QString shot = cli.value("shot");
        const int playMs = cli.value("play").toInt();
        const bool seek = cli.isSet("seek");
        const double seekTo = cli.value("seek").toDouble();
        auto* poll = new QTimer(&app);
        auto stage = std::make_shared<int>(0);
        // A model that isn't loading may not have started yet, so the poll below also asks for its
        // loadFinished before it counts the model as ready.
        auto finished = std::make_shared<QSet<const PlayerModel*>>();
        for (MediaTrimmer* t : trimmers) {
            const PlayerModel* m = &t->model();
            QObject::connect(m, &PlayerModel::loadFinished, [finished, m] { finished->insert(m); });
        }
        // Looks at all the trimmers every 100 ms and gives up the round at the first that isn't
        // ready, so the slowest file decides when the shot is taken.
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
                    // Seeking comes before play() so that playback starts from the asked position.
                    if (seek)
                        t->model().seek(seekTo);
                    if (playMs > 0)
                        t->model().play();
                }
                poll->stop();
                // With --play 1500 the wait is 1500 ms; without it, 400 ms remain for the picture
                // at the new position to arrive.
                QTimer::singleShot(std::max(playMs, 400), [=, &window] {
                    for (MediaTrimmer* t : trimmers)
                        t->model().pause();
                    // Gives the paused picture time to be painted before the grab.
                    QTimer::singleShot(300, [=, &window] {
                        window.grab().save(shot);
                        qInfo("saved %s", qPrintable(shot));
                        QApplication::quit();
                    });
                });
            }
        });
        poll->start(100);
        // Counted from the start, so loading and the --play time must both fit into the 60
        // seconds; otherwise the program ends with code 1 and no picture.
        QTimer::singleShot(60000, [] {
            qWarning("gave up waiting for the previews");
            QApplication::exit(1);
        });
    }
    return app.exec();
}
