/*
 * Cuts the subjects out of photos through ImageJob, with the shared segmenter kept alive between
 * the jobs of a batch by a handle tied to the job's status.
 */
#include "Engine/jobs/BackgroundRemoverJob.h"

#include "Engine/analysis/BackgroundRemoval.h"
#include "Engine/analysis/SubjectSegmenter.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/ffmpeg/ToolJob.h"
#include "Engine/jobs/ImageJob.h"

#include <QFileInfo>

namespace BackgroundRemoverJob {

Settings Settings::read(const SettingsStore& store)
{
    Settings s;
    s.cropToSubject = store.boolValue(cropKey, s.cropToSubject);
    return s;
}

QString title(const QString& input)
{
    return QStringLiteral("Remove background: ") + QFileInfo(input).fileName();
}

JobPtr make(const Settings& settings, const QString& input, const QString& output)
{
    JobPtr job = ImageJob::make(title(input), input, output, [settings, input, output](const WorkControl& control) {
        // While this job runs it holds the segmenter, so this is the batch's one.
        ImageTools::removeBackground(*SubjectSegmenter::shared(), input, output, settings.cropToSubject, control);
    });
    // Held on the main thread, where the status changes.
    auto hold = std::make_shared<std::shared_ptr<SubjectSegmenter>>(SubjectSegmenter::shared());
    // The outer pointer lets the lambda, whose captures are const, empty and refill the inner one.
    // A finished status drops this job's share; a later unfinished status, as on a retry, takes it
    // again. The job is captured raw because a JobPtr inside its own connection would keep the job
    // alive for good.
    QObject::connect(job.get(), &Job::statusChanged, job.get(), [raw = job.get(), hold] {
        if (raw->status().isFinished())
            hold->reset();
        else if (!*hold)
            *hold = SubjectSegmenter::shared();
    });
    return job;
}

QList<JobPtr> batch(const Settings& settings, const QStringList& inputs)
{
    return ToolJob::perFile(
        inputs, QStringLiteral("cutout"), QStringLiteral("png"),
        [&settings](const QString& input, const QString& output) { return make(settings, input, output); });
}

} // namespace BackgroundRemoverJob
