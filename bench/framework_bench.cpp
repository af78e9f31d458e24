// Rough costs of the queue panel and the file list on the main thread (offscreen).
// Usage: QT_QPA_PLATFORM=offscreen framework_bench
#include "Engine/core/JobQueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/QueueView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

// Times both widgets at growing sizes and prints one line per size. Each queue round has its own
// queue and panel, so rows don't carry over; it measures the append of a whole batch, then a run
// of progress changes on the first job. The queue is never started, so the jobs do no work. The
// file list is never shown and no events run while it is timed, so its figure covers the two add
// calls alone.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);

    for (int jobs : {10, 100, 500}) {
        JobQueue queue;
        // Declared after the queue it refers to, so it is destroyed first.
        QueueView view(queue, true);
        view.resize(1000, 300);
        view.show();
        QList<JobPtr> batch;
        for (int i = 0; i < jobs; ++i)
            batch.append(std::make_shared<Job>(QString("Convert clip %1.mov").arg(i), QString(), QStringList{}, JobWork{}));
        QElapsedTimer t;
        t.start();
        queue.append(batch);
        QApplication::processEvents();
        const double appendMs = t.nsecsElapsed() / 1e6;

        // Progress steps as a running ffmpeg job sends them (each is one main-thread step).
        const int steps = 5000;
        batch[0]->setStatus(Job::Status::running());
        t.restart();
        for (int i = 0; i < steps; ++i) {
            batch[0]->setProgress(double(i) / steps);
            // Events run at every 50th step, 100 times in 5000, and their cost is spread over all
            // the steps: 50 ms in total prints as 10.0 us.
            if (i % 50 == 0)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        const double perStepUs = t.nsecsElapsed() / 1e3 / steps;
        out << QString("queue panel, %1 jobs: append %2 ms, %3 us per progress step\n")
                   .arg(jobs).arg(appendMs, 0, 'f', 1).arg(perStepUs, 0, 'f', 1);
    }

    for (int files : {100, 1000}) {
        FileListBox box(true);
        QStringList paths;
        for (int i = 0; i < files; ++i)
            paths.append(QString("/media/clip %1.mov").arg(i));
        QElapsedTimer t;
        t.start();
        box.add(paths);
        box.add(paths); // all duplicates
        out << QString("file list, %1 files: add twice %2 ms\n").arg(files).arg(t.nsecsElapsed() / 1e6, 0, 'f', 1);
    }
    return 0;
}
