#pragma once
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
    std::optional<qint64> sizeBytes;
    int rotation = 0;
    QString prettyJSON;
};
