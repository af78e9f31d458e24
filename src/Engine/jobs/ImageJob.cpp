/*
 * Wraps a native operation as a Job: when the job runs, its stop token and progress callback
 * become a WorkControl, the early checks are made, and the operation runs with that control.
 */
#include "Engine/jobs/ImageJob.h"

#include "Engine/core/PartialFile.h"
#include "Engine/core/ToolError.h"

#include <cmath>

namespace ImageJob {

JobPtr make(const QString& title, const QString& input, const QString& output, Operation operation)
{
    JobWork work = [output, operation = std::move(operation)](const ProgressCallback& progress, std::stop_token stop) {
        const WorkControl control(stop, progress);
        // A job cancelled while it waited stops here, before any file is touched.
        control.check();
        // A name the file system can't hold is said before the photo is decoded.
        if (!output.isEmpty())
            PartialFile::requireName(output);
        operation(control);
    };
    return std::make_shared<Job>(title, output, QStringList {input}, std::move(work));
}

QString percentText(double fraction)
{
    const double percent = fraction * 100;
    // The bound keeps the cast to qint64 within range; 0.857 gives 85.7 and then "85%".
    if (!std::isfinite(percent) || std::abs(percent) > 1e9)
        return QStringLiteral("\u2013");
    return QString::number(qint64(std::trunc(percent))) + QLatin1Char('%');
}

} // namespace ImageJob
