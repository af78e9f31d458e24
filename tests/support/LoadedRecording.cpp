#include "LoadedRecording.h"

#include "DesktopProcesses.h"
#include "TestSupport.h"

#include "Engine/capture/ScreenRecorder.h"

#include <QElapsedTimer>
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
    const DesktopProcesses::BusyLoad load(2 * QThread::idealThreadCount());
    // Stopped as a user stops it: when the recorder's clock shows the time.
    TestSupport::waitUntil([&recorder, ms] { return recorder.elapsed() * 1000 >= ms; }, ms + 60000);
    recorder.stop();
    run.recorded = recorder.elapsed();
    run.sinceStarted = double(sinceStart.elapsed()) / 1000.0;
    if (reaches(Kind::idle))
        run.file = recorder.recordings().value(0);
    run.error = recorder.errorMessage();
    return run;
}
