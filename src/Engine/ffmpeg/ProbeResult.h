#pragma once
#include <QSize>
#include <QString>
#include <optional>

// What ffprobe's JSON report says of a file. Built only by Probe.
struct ProbeResult {
    std::optional<double> duration;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> frameRate; // "30000/1001", as ffprobe writes it
    // The stream's base rate (ffprobe's "r_frame_rate"): the rate a variable-rate video's
    // timestamps fall on and a constant-rate encode of it is written at; its average
    // (frameRate) can be far lower.
    std::optional<QString> nominalFrameRate;
    std::optional<QString> videoCodec;
    std::optional<QString> audioCodec; // none: the file has no audio stream
    std::optional<int> audioChannels;
    std::optional<QString> sampleRate;
    std::optional<qint64> bitRate;
    std::optional<QString> formatName;
    std::optional<QString> demuxers; // ffprobe's short names: "mov,mp4,m4a,3gp,3g2,mj2", "hls"
    std::optional<qint64> sizeBytes;
    int rotation = 0;
    QString prettyJSON;
    // A single still picture (a photo read by an image demuxer: "image2", "png_pipe", …),
    // whose "duration" and "frame rate" are the demuxer's defaults, not the file's.
    bool stillPicture = false;
    // Frames of the picture stream that decode, when the probe counted them (runDecoding).
    std::optional<qint64> decodedFrames;
    // format "start_time": where the file's clock starts (seeks count from there).
    std::optional<double> startTime;

    // The picture as shown: the stored size, sides swapped when the rotation is a quarter
    // or three-quarter turn. None without a picture size.
    // The turn the picture is shown with, as 0, 90 or 180 degrees either way (for words,
    // not for filters: the direction is left out).
    int turnDegrees() const
    {
        const int a = (rotation % 360 + 360) % 360;
        return a > 180 ? 360 - a : a;
    }

    std::optional<QSize> displayedSize() const
    {
        if (!width || !height)
            return std::nullopt;
        const bool quarter = (rotation % 180 + 180) % 180 == 90;
        return quarter ? QSize(*height, *width) : QSize(*width, *height);
    }
};
