#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include "Engine/ffmpeg/EncoderCapabilities.h"
#include "Engine/ffmpeg/HardwareChoice.h"

// One of the ten output formats the pickers offer.
struct OutputPreset {
    enum class Kind { video, audio };

    QString id;
    QString name;
    QString ext;
    Kind kind = Kind::video;
    bool supportsHardware = false;
    bool hasQuality = false;

    static const QList<OutputPreset>& all();
    // Rows of a kind whose encoder the ffmpeg in use offers (read afresh each time).
    static QList<OutputPreset> video();
    static QList<OutputPreset> audio();
    // The row with that id, or mp4-h264.
    static OutputPreset byID(const QString& id);

    // Whether this format's video is encoded on VAAPI: when `hardware` is asked for and the
    // capabilities list a working VAAPI encoder for it, or when they lack the software encoder.
    HardwareChoice hardwareChoice(const EncoderCapabilities& capabilities, bool hardware) const;
    // Encoder arguments for quality 0..1 and that choice, to go before the output path. With
    // VAAPI the frames arrive uploaded (HardwareChoice::finish), so no pixel format is set.
    QStringList codecArgs(const HardwareChoice& choice, double quality) const;
    // Software encoding (audio formats, stream copies): the same as codecArgs({}, quality).
    QStringList codecArgs(double quality) const { return codecArgs(HardwareChoice {}, quality); }

    bool operator==(const OutputPreset&) const = default;
};
