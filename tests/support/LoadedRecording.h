#pragma once
#include "Engine/capture/RecordingOptions.h"

#include <QList>
#include <QPoint>
#include <QString>

// A screen recording stopped when the recorder's clock reads `ms`, made while a CPU load of
// twice the cores runs. The load starts once ffmpeg delivers frames: it is the recording
// that must hold up under it.
struct LoadedRecording {
    QString file; // the finished recording; empty when there is none
    QString error; // the recorder's message when there is none
    double recorded = 0; // the recorder's own clock at the stop (from the first picture)
    double sinceStarted = 0; // seconds from the start to the stop
    qint64 stoppedAt = 0; // the system clock at the stop (ms since the epoch)

    static LoadedRecording make(const RecordingOptions& options, int ms = 3000);

    // How late each picture of the file first shows (seconds; negative: early) against the
    // time the clock strip at `at` in it shows, taking the recorder's clock as the file's:
    // its first picture came `recorded` seconds before the stop. Pictures whose strip can't
    // be read are left out.
    QList<double> lateness(QPoint at) const;
};
