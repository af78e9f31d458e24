#pragma once
#include "TestSupport.h"
#include "Engine/core/Job.h"
#include "Engine/ffmpeg/ProbeResult.h"

#include <QString>
#include <QStringList>
#include <optional>

// Shared by the convert tests: running a job's work right here, and a few media checks.
namespace ConvertTest {

// Runs the job's work on this thread; the failure text, or none when it succeeded.
std::optional<QString> runWork(const JobPtr& job);

// A probe result with only the fields a builder reads.
ProbeResult probe(std::optional<double> duration, std::optional<QString> videoCodec, std::optional<QString> audioCodec,
                  std::optional<int> width = {}, std::optional<int> height = {});

// Number of streams of a kind ("v", "a") in a file.
int streamCount(const QString& path, const QString& kind);
// "WxH" of the first video stream.
QString frameSize(const QString& path);
// Loudest sample of the first audio stream in dBFS (ffmpeg's volumedetect).
double maxVolume(const QString& path);
// RGB of one pixel of the first frame.
unsigned pixelAt(const QString& path, int x, int y);

} // namespace ConvertTest
