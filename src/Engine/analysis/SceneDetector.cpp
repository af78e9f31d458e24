/*
 * Finds shot changes by having ffmpeg score how much each frame differs from the one before.
 * cutTimes runs the pass into a scratch file, readScores turns the printed lines into time and
 * score pairs, and chooseCuts keeps the times whose score stands out. scenes is a separate step
 * that the caller applies to those times to get numbered, gapless ranges.
 */
#include "Engine/analysis/SceneDetector.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/DiskSpace.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/Filters.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace SceneDetector {

namespace {

// The score file lives exactly as long as the pass.
struct ScratchFile {
    QString path;
    ~ScratchFile() { QFile::remove(path); }
};

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(file.readAll());
    // One invalid byte sequence discards the whole text, which the caller sees as a file without
    // scores.
    return decode.hasError() ? QString() : text;
}

QStringView trimBlanks(QStringView text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.sliced(from, to - from);
}

// ffmpeg writes its numbers in the C locale; QString's reading is locale-free. Infinities
// and not-a-number are not taken as times or scores.
std::optional<double> number(QStringView text)
{
    bool ok = false;
    const double value = trimBlanks(text).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The bar a frame between T/3 and T has to reach: ten times the median of its neighbours
// (two to twelve frames away on either side), so a modest jump in still footage counts.
double localBar(const QList<double>& scores, qsizetype i)
{
    const qsizetype n = scores.size();
    QList<double> around;
    around.reserve(22);
    // The frame itself and its direct neighbours are left out, so a jump spread over two frames
    // doesn't raise its own bar. Near either end the window just shrinks.
    for (qsizetype j = std::max<qsizetype>(0, i - 12); j <= i - 2; ++j)
        around.append(scores[j]);
    for (qsizetype j = i + 2; j <= std::min<qsizetype>(n - 1, i + 12); ++j)
        around.append(scores[j]);
    if (around.isEmpty())
        return 0.1;
    std::sort(around.begin(), around.end());
    // With an even count this takes the upper of the two middle scores. The added 0.01 keeps the
    // bar at 0.1 in perfectly still footage; a median of 0.004 gives (0.004 + 0.01) * 10 = 0.14.
    return (around[around.size() / 2] + 0.01) * 10;
}

} // namespace

QString filterGraph(const QString& scoreFile)
{
    // The select condition holds for every frame; it is there because evaluating "scene" makes
    // ffmpeg attach the score that metadata then prints. A height of -2 keeps the proportions and
    // an even number of lines.
    return QStringLiteral("scale=320:-2,select='gte(scene,0)',metadata=print:file=") + Filters::escapeFilterValue(scoreFile);
}

QStringList arguments(const QString& path, const QString& scoreFile)
{
    return FFmpeg::literalInputOptions(path) + QStringList {QStringLiteral("-i"),  path,
                                                            QStringLiteral("-an"), QStringLiteral("-sn"),
                                                            QStringLiteral("-vf"), filterGraph(scoreFile),
                                                            QStringLiteral("-f"),  QStringLiteral("null"),
                                                            QStringLiteral("-")};
}

QList<double> cutTimes(const QString& path, double threshold, std::optional<double> duration,
                       const std::function<void(double)>& progress, std::stop_token stop)
{
    // Declared outside the try block, so the file outlives the reading below and is also removed
    // when an exception leaves the function.
    const ScratchFile scores {AppSettings::temporaryFile(QStringLiteral("txt"))};
    try {
        FFmpeg::run(arguments(path, scores.path), duration, progress, stop);
    } catch (const ToolError& error) {
        // The pass writes nothing but its score file.
        if (error.kind() == ToolError::Kind::failed && DiskSpace::mentionsFull(error.payload()))
            throw DiskSpace::fullError(QFileInfo(scores.path).absolutePath());
        throw;
    }
    return chooseCuts(readScores(readText(scores.path)), threshold);
}

Scores readScores(const QString& text)
{
    static const QString timeKey = QStringLiteral("pts_time:");
    static const QString scoreKey = QStringLiteral("lavfi.scene_score=");
    Scores frames;
    bool pending = false;
    double pendingTime = 0;
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        if (const qsizetype at = line.indexOf(timeKey); at >= 0) {
            const auto time = number(line.sliced(at + timeKey.size()));
            // A score belongs to the latest time line. An unreadable time clears the flag, so the
            // score after it is dropped instead of being paired with an older time.
            pending = time.has_value();
            pendingTime = time.value_or(0);
            continue;
        }
        const qsizetype at = line.indexOf(scoreKey);
        if (at < 0 || !pending)
            continue;
        if (const auto score = number(line.sliced(at + scoreKey.size()))) {
            frames.times.append(pendingTime);
            frames.scores.append(*score);
            // A second score before the next time line is ignored, which keeps both lists the same
            // length.
            pending = false;
        }
    }
    return frames;
}

QList<double> chooseCuts(const Scores& frames, double threshold)
{
    QList<double> cuts;
    const qsizetype n = std::min(frames.times.size(), frames.scores.size());
    // Frame 0 has no predecessor to differ from, so it is never a cut.
    for (qsizetype i = 1; i < n; ++i) {
        const double score = frames.scores[i];
        // With a threshold of 0.3, a score of 0.12 lies in the band from 0.1 to 0.3 and depends on
        // its surroundings: a median of 0.001 sets the bar at 0.11 and it counts, a median of
        // 0.005 sets it at 0.15 and it doesn't.
        if (score >= threshold || (score >= threshold / 3 && score >= localBar(frames.scores, i)))
            cuts.append(frames.times[i]);
    }
    return cuts;
}

QList<DetectedScene> scenes(QList<double> cuts, double duration, double minimum)
{
    // Not-a-number has no place in an ordering, so it must go before the sort.
    cuts.removeIf([](double cut) { return !std::isfinite(cut); });
    std::sort(cuts.begin(), cuts.end());
    QList<double> bounds {0};
    for (double cut : cuts) {
        // Each cut is measured against the last accepted bound, not the previous cut. For cuts 1,
        // 1.5 and 9.5 with duration 10 and minimum 1, only 1 stays: 1.5 is too near to it and 9.5
        // too near to the end. The scenes are 0 to 1 and 1 to 10.
        if (cut - bounds.last() >= minimum && duration - cut >= minimum)
            bounds.append(cut);
    }
    bounds.append(duration);
    QList<DetectedScene> result;
    for (qsizetype k = 0; k + 1 < bounds.size(); ++k)
        result.append({qint64(k + 1), bounds[k], bounds[k + 1]});
    return result;
}

} // namespace SceneDetector
