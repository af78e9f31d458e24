#pragma once
#include <QString>
#include <QStringList>

// The hardware part of one ffmpeg command: software encoding, or VAAPI on a render node.
// Decided once by the command's builder; FFmpegCommand writes it out.
struct HardwareChoice {
    QString vaapiDevice; // empty: software

    bool isVaapi() const { return !vaapiDevice.isEmpty(); }
    // The device option, for before the inputs; empty for software.
    QStringList deviceArguments() const
    {
        return isVaapi() ? QStringList {QStringLiteral("-vaapi_device"), vaapiDevice} : QStringList {};
    }
    // The last steps of the video graph: VAAPI encoders take nv12 frames already on the device.
    QString uploadFilter() const { return isVaapi() ? QStringLiteral("format=nv12,hwupload") : QString(); }
    // A -vf chain (may be empty) with the upload appended.
    QString finish(const QString& chain) const
    {
        if (!isVaapi())
            return chain;
        return chain.isEmpty() ? uploadFilter() : chain + QLatin1Char(',') + uploadFilter();
    }

    bool operator==(const HardwareChoice&) const = default;
};
