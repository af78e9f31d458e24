#pragma once
#include "Engine/ffmpeg/ProbeResult.h"
#include <QByteArray>
#include <stop_token>

namespace Probe {
// Runs ffprobe on a file (blocking; off the main thread). Throws ToolError (a pipe,
// device or socket is refused before ffprobe starts), or CancelledError once `stop` is
// requested (ffprobe is terminated).
ProbeResult run(const QString& path, std::stop_token stop = {});
// run(), with every frame of the picture stream decoded and counted (decodedFrames): for a
// picture, whose report alone doesn't show that its data is cut short.
ProbeResult runDecoding(const QString& path, std::stop_token stop = {});
// Throws ToolError::message when the probe found a playlist or list format: one that reads
// other files or addresses (HLS, DASH, concat lists, SDP…), which no tool takes as media.
void requireSelfContained(const ProbeResult& probe, const QString& path);
// The probe every tool runs on an input before working on it (blocking; off the main
// thread): the file is looked at first (gone, a folder, not readable, empty, a pipe or a
// device), then ffprobe reads it. A failure throws ToolError::message with one sentence naming the file by its
// last path component, then, after a blank line, ffprobe's own words when it said any
// (the sentence leads; the raw text stays with it). A file with neither video nor audio
// fails too. ToolError::missing when ffprobe can't be found; CancelledError on a stop.
ProbeResult inspect(const QString& path, std::stop_token stop = {});
// The same checks and sentences, for a file whatever streams it holds: a subtitle or data
// file that ffprobe reads is a result here, not a failure (Media Info shows it).
ProbeResult examine(const QString& path, std::stop_token stop = {});
// Where a stream-copy cut asked to start at `seconds` really starts: the time (from the
// file's start) of the first picture stream's keyframe at or before it, as ffmpeg's input
// seek finds it. None without a picture stream or when ffprobe can't tell. Blocking.
std::optional<double> keyframeAtOrBefore(const QString& path, double seconds, const ProbeResult& probe,
                                         std::stop_token stop = {});
// The smallest picture side the framing and analysis tools work on.
inline constexpr int smallestSide = 16;
// Throws ToolError::message "<name> is W × H pixels, too small to <work>. …" when the picture
// as shown is narrower or lower than smallestSide; before any work, so the reason isn't
// lost in what ffmpeg or an analysis would make of it. No picture size: nothing is said.
void requirePictureSize(const ProbeResult& probe, const QString& path, const QString& work);
// The sentences of inspect() for a file, e.g. "notes.mp4 isn't a video or audio file that FFmpeg can read."
QString unreadableText(const QString& path);
// Condenses a report; output that isn't a JSON object gives an empty result.
ProbeResult parse(const QByteArray& json);
// Frames per second from a rate as ffprobe writes it ("30000/1001", "25"); none when it
// is missing, unreadable, zero or not finite ("0/0" for a still picture).
std::optional<double> framesPerSecond(const std::optional<QString>& rate);
} // namespace Probe
