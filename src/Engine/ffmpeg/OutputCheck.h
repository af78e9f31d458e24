#pragma once
#include "Engine/ffmpeg/ProbeResult.h"

#include <QList>
#include <QStringList>
#include <optional>
#include <stop_token>

// What a finished ffmpeg output must hold before it is published. ffmpeg can end well with
// a file that won't open (5.1 exits 0 when the index at the end can't be written) or that
// stops early, so every output is read back once with ffprobe.
struct OutputCheck {
    bool video = false; // a picture stream
    bool audio = false; // a sound stream
    // Seconds the file must last (less one frame); none where the job can't know it.
    std::optional<double> length;

    // What a command asks of its probed inputs: a picture when an input has one and neither
    // "-vn", the "-map"s nor an audio-only format leave it out; sound likewise ("-an", the
    // maps, a picture-only format such as GIF or PNG); the length unless an input is a still
    // picture or the output is one.
    static OutputCheck expected(const QStringList& arguments, const QString& output, const QList<ProbeResult>& inputs,
                                std::optional<double> length);

    // One ffprobe of `written` (blocking). Throws ToolError::message naming `finalName` when
    // it can't be read, lacks a stream asked for, or is shorter than `length` by more than a
    // frame; CancelledError on a stop. Without ffprobe only the ends of pictures are looked at.
    void require(const QString& written, const QString& finalName, std::stop_token stop = {}) const;
};
