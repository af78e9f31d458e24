#pragma once
#include "Engine/capture/RecordingOptions.h"

#include <QString>

// A screen recording of about `ms` made while a CPU load of twice the cores runs. The load
// starts once ffmpeg delivers frames: it is the recording that must hold up under it.
struct LoadedRecording {
    QString file; // the finished recording; empty when there is none
    QString error; // the recorder's message when there is none
    double recorded = 0; // seconds from "recording" to the stop
    double sinceStarted = 0; // seconds from the start to the stop

    static LoadedRecording make(const RecordingOptions& options, int ms = 3000);
};
