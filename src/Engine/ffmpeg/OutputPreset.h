#pragma once
#include <QList>
#include <QString>
#include <QStringList>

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

    // Encoder arguments for quality 0..1. Hardware means VAAPI, used only when asked
    // for and usable (see HardwareEncoder), or when the software encoder is missing.
    QStringList codecArgs(bool hardware, double quality) const;

    bool operator==(const OutputPreset&) const = default;
};
