#pragma once
#include "Engine/ffmpeg/EncoderCapabilities.h"
#include <QStringList>
#include "Engine/ffmpeg/ToolJob.h"

class SettingsStore;

// Quick Edit's jobs: one set of simple edits applied to each file, re-encoded to H.264 MP4.
namespace QuickEditJob {

struct Settings {
    int rotation = 0; // 0, 90, 180 or 270, clockwise
    bool flipH = false;
    bool flipV = false;
    double speed = 1.0;
    bool mute = false;
    double volumeDB = 0;
    int maxHeight = 0;
    bool hardware = true;
    EncoderCapabilities encoders; // what the machine offers, captured when queued

    static Settings read(const SettingsStore& store);
    // Any edit away from its neutral value (the hardware switch doesn't count).
    bool hasChanges() const;
    QString videoFilter() const;
    QString audioFilter() const;
};

inline const QString rotationKey = QStringLiteral("qe.rotation");
inline const QString flipHKey = QStringLiteral("qe.flipH");
inline const QString flipVKey = QStringLiteral("qe.flipV");
inline const QString speedKey = QStringLiteral("qe.speed");
inline const QString muteKey = QStringLiteral("qe.mute");
inline const QString volumeKey = QStringLiteral("qe.volume");
inline const QString maxHeightKey = QStringLiteral("qe.maxHeight");
// Every key above, in the order the screen shows them: what a saved preset keeps.
inline const QStringList settingsKeys = {rotationKey, flipHKey, flipVKey, speedKey, muteKey, volumeKey, maxHeightKey};

// The speed picker's factors, in order.
QList<double> speeds();

// "Edit clip.mov".
QString title(const QString& input);
// The filters come from the batch (built once per press), the sound from the probe.
// Throws ToolError::message for a file without a picture whose sound is to be removed.
FFmpegCommand command(const Settings& settings, const QString& videoFilter, const QString& audioFilter,
                      const QString& input, const ProbeResult& probe, const QString& output);
JobPtr make(const Settings& settings, const QString& videoFilter, const QString& audioFilter, const QString& input,
            const QString& output);
QList<JobPtr> batch(const Settings& settings, const QStringList& inputs);

} // namespace QuickEditJob
