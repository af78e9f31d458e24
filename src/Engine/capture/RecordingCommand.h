#pragma once
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

// Everything one ffmpeg recording needs, decided when it starts.
struct RecordingPlan {
    QString grabberDisplay; // ":0"
    QString rawVideo; // a pipe of bgr0 frames at `fps` instead of a grabber
    std::optional<quint32> windowID; // one window; otherwise `area` of the desktop
    QRect area; // global pixels (display recordings)
    QSize size; // the even picture size written
    QSize grabbedSize; // what the grabber delivers (differs when scaled down)
    int fps = 30;
    bool cursor = true;
    bool systemAudio = true;
    bool microphone = false;
    bool hevc = false;
    QString output;
    // The system clock (microseconds since the epoch) the inputs' times count from, and so
    // the file's timeline; 0 for the moment the command is made.
    qint64 clockOrigin = 0;
};

// ffmpeg's arguments (after the program name) for a recording, and for the copy that
// finishes it. Nothing is run here.
class RecordingCommand {
public:
    // Records the plan into `plan.output`: a fragmented movie on the inputs' own timeline.
    static QStringList record(const RecordingPlan& plan);
    // Copies `recording` (streams unchanged) from `start` to `end`, seconds on its own
    // timeline (to its end when there is no `end`), into `output` as a movie starting at 0.
    // The last picture lasts up to `end`.
    static QStringList finish(const QString& recording, double start, std::optional<double> end,
                              const QString& output);
};
