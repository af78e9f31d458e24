#pragma once
#include "Engine/capture/RecordingOptions.h"

#include <QString>

// A screen recording stopped when the recorder's clock reads `ms`, made while a CPU load of
// twice the cores runs. The load starts once ffmpeg delivers frames: it is the recording
// that must hold up under it.
struct LoadedRecording {
    QString file; // the finished recording; empty when there is none
    QString error; // the recorder's message when there is none
    double recorded = 0; // the recorder's own clock at the stop (from the first picture)
    double sinceStarted = 0; // seconds from the start to the stop

    static LoadedRecording make(const RecordingOptions& options, int ms = 3000);
};
