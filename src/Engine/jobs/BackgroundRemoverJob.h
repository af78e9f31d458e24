#pragma once
#include "Engine/core/Job.h"

#include <QList>
#include <QStringList>

class SettingsStore;

// The Background Remover's jobs: each photo's subjects cut out to a transparent PNG.
namespace BackgroundRemoverJob {

inline const QString cropKey = QStringLiteral("bg.crop");

struct Settings {
    bool cropToSubject = false;

    static Settings read(const SettingsStore& store);
};

// "Remove background: portrait.jpg".
QString title(const QString& input);

// The job keeps the segmenter (and so its loaded model) alive from the moment it is
// queued until it has finished, and again while a retry waits: the model loads once for
// a batch and stays while the queue has cut-outs to make.
JobPtr make(const Settings& settings, const QString& input, const QString& output);
// One job per photo, named "<base>-cutout.png", reserved now.
QList<JobPtr> batch(const Settings& settings, const QStringList& inputs);

} // namespace BackgroundRemoverJob
