/*
 * Makes a recording under processor load and measures how far its picture times stray from the
 * clock strip filmed in it. make() notes the system clock and the recorder's clock at the stop;
 * timing() uses that pair to place the file's first picture on the system clock and compares the
 * decoded strips with it.
 */
#include "LoadedRecording.h"

#include "ClockStrip.h"
#include "DesktopProcesses.h"
#include "TestSupport.h"

#include "Engine/capture/ScreenRecorder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>

LoadedRecording LoadedRecording::make(const RecordingOptions& options, int ms)
{
    using Kind = ScreenRecorder::State::Kind;
    ScreenRecorder& recorder = ScreenRecorder::shared();
    const auto reaches = [&recorder](Kind kind) {
        return TestSupport::waitUntil([&recorder, kind] { return recorder.state().kind == kind; }, 60000);
    };
    LoadedRecording run;
    QElapsedTimer sinceStart;
    sinceStart.start();
    recorder.start(options);
    if (!reaches(Kind::recording)) {
        run.error = recorder.errorMessage();
        return run;
    }
    // Lives until the function returns, so the load also covers the stop and the finishing of the
    // file.
    const DesktopProcesses::BusyLoad load(loadPerCore * QThread::idealThreadCount());
    // Stopped as a user stops it: when the recorder's clock shows the time.
    TestSupport::waitUntil([&recorder, ms] { return recorder.elapsed() * 1000 >= ms; }, ms + 60000);
    recorder.stop();
    // Read right after the stop, since timing() subtracts the recorded length from it.
    run.stoppedAt = QDateTime::currentMSecsSinceEpoch();
    run.recorded = recorder.elapsed();
    run.sinceStarted = double(sinceStart.elapsed()) / 1000.0;
    if (reaches(Kind::idle))
        run.file = recorder.recordings().value(0);
    run.error = recorder.errorMessage();
    return run;
}

LoadedRecording::Timing LoadedRecording::timing(QPoint at) const
{
    Timing timing;
    const QList<ClockStrip::Frame> frames = ClockStrip::frames(file, at);
    timing.frames = int(frames.size());
    if (frames.isEmpty())
        return timing;
    const double firstPicture = double(stoppedAt) - recorded * 1000;
    QSet<qint64> seen;
    for (const ClockStrip::Frame& frame : frames) {
        // With a stop at 10000 ms and 3 s recorded, the first picture is due at 7000, and one 0.5
        // s later at 7500. If its strip reads 7420, it is 0.08 s late.
        const double due = firstPicture + (frame.time - frames.first().time) * 1000;
        const std::optional<qint64> shown = ClockStrip::read(frame.strip, QPoint(0, 0), qint64(due));
        if (!shown)
            continue;
        ++timing.read;
        if (!seen.contains(*shown)) {
            seen.insert(*shown);
            timing.late << (due - double(*shown)) / 1000;
        }
    }
    return timing;
}
