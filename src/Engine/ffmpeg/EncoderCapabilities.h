#pragma once
#include <QSet>
#include <QString>
#include <optional>

// What a machine's ffmpeg can encode with. Command builders take it as an input, so a
// command is the same for the same inputs whatever machine builds it.
struct EncoderCapabilities {
    // The ffmpeg's encoder list; none while unknown, when every encoder counts as present.
    std::optional<QSet<QString>> encoders;
    // VAAPI encoders ("h264_vaapi", "hevc_vaapi") that passed a trial encode on `device`.
    QSet<QString> hardware;
    QString device;

    bool has(const QString& encoder) const { return !encoders || encoders->contains(encoder); }

    // This machine's as settled so far: the launch refresh's encoder list and the trial
    // encodes that have finished (one still running counts as not usable). Never blocks;
    // any thread.
    static EncoderCapabilities current();

    bool operator==(const EncoderCapabilities&) const = default;
};
