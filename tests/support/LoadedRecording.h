#pragma once
#include "Engine/capture/RecordingOptions.h"

#include <QList>
#include <QPoint>
#include <QString>

// A screen recording stopped when the recorder's clock reads `ms`, made while busy loops run,
// `loadPerCore` for each core: where a bare ffmpeg recording of the same screen loses more
// than a second at its end. The load starts once ffmpeg delivers frames: it is the recording
// that must hold up under it.
struct LoadedRecording {
    static constexpr int loadPerCore = 8;

    QString file; // the finished recording; empty when there is none
    QString error; // the recorder's message when there is none
    double recorded = 0; // the recorder's own clock at the stop (from the first picture)
    double sinceStarted = 0; // seconds from the start to the stop
    qint64 stoppedAt = 0; // the system clock at the stop (ms since the epoch)

    static LoadedRecording make(const RecordingOptions& options, int ms = 3000);

    // How late each picture of the file first shows (seconds; negative: early) against the
    // time the clock strip at `at` in it shows, taking the recorder's clock as the file's:
    // its first picture came `recorded` seconds before the stop. A picture repeated while
    // the screen sent no new one is as late as it gets: only its first showing counts.
    struct Timing {
        int frames = 0;
        int read = 0; // frames whose strip could be read
        QList<double> late; // one per picture
    };
    Timing timing(QPoint at) const;
};
