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

    // The picture as shown: the stored size, sides swapped when the rotation is a quarter
    // or three-quarter turn. None without a picture size.
    std::optional<QSize> displayedSize() const
    {
        if (!width || !height)
            return std::nullopt;
        const bool quarter = (rotation % 180 + 180) % 180 == 90;
        return quarter ? QSize(*height, *width) : QSize(*width, *height);
    }
};
