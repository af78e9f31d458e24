#include "Engine/preview/WaveformReader.h"

#include "Engine/core/InputFile.h"
#include "Engine/core/ToolError.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/process/ChildProcess.h"
#include "Engine/process/Tools.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace {

// Streams 16-bit magnitudes into at most `capacity` block maxima. Blocks start one sample
// wide (exact); when the array fills, neighbouring blocks merge and the width doubles.
class PeakAccumulator {
public:
    explicit PeakAccumulator(qsizetype capacity)
        : m_capacity(std::max<qsizetype>(2, capacity & ~qsizetype(1)))
    {
        m_blocks.reserve(size_t(m_capacity));
    }

    void add(const char* data, qsizetype size)
    {
        qsizetype i = 0;
        if (m_hasOdd && size > 0) {
            const char pair[2] = {m_oddByte, data[0]};
            push(sample(pair));
            m_hasOdd = false;
            i = 1;
        }
        for (; i + 1 < size; i += 2)
            push(sample(data + i));
        if (i < size) {
            m_oddByte = data[i];
            m_hasOdd = true;
        }
    }

    // Peaks for `buckets` buckets over the whole stream.
    QVector<float> finish(int buckets)
    {
        const qint64 total = m_count; // a trailing odd byte is ignored
        if (total == 0 || buckets <= 0)
            return {};
        if (m_inBlock > 0) {
            m_blocks.push_back(m_current);
            m_inBlock = 0;
        }
        const qint64 m = std::min<qint64>(total, buckets);
        std::vector<quint16> values(size_t(m), 0);
        for (qint64 i = 0; i < m; ++i) {
            const qint64 start = total * i / m;
            const qint64 end = std::min(total, std::max(start + 1, total * (i + 1) / m));
            // With merged blocks, a bucket takes every block its sample range touches.
            const qint64 first = start / m_blockSize;
            const qint64 last = std::min<qint64>(qint64(m_blocks.size()) - 1, (end - 1) / m_blockSize);
            quint16 top = 0;
            for (qint64 b = first; b <= last; ++b)
                top = std::max(top, m_blocks[size_t(b)]);
            values[size_t(i)] = top;
        }
        const quint16 top = *std::max_element(values.begin(), values.end());
        QVector<float> out(qsizetype(m), 0.0f);
        if (top == 0)
            return out;
        for (qint64 i = 0; i < m; ++i)
            out[qsizetype(i)] = float(values[size_t(i)]) / float(top);
        return out;
    }

    qint64 blockSize() const { return m_blockSize; }

private:
    static quint16 sample(const char* p)
    {
        const qint16 v = qint16(quint16(quint8(p[0])) | (quint16(quint8(p[1])) << 8));
        return quint16(v < 0 ? -qint32(v) : qint32(v)); // -32768 counts as 32768
    }

    void push(quint16 magnitude)
    {
        ++m_count;
        if (magnitude > m_current)
            m_current = magnitude;
        if (++m_inBlock < m_blockSize)
            return;
        m_blocks.push_back(m_current);
        m_current = 0;
        m_inBlock = 0;
        if (qsizetype(m_blocks.size()) == m_capacity) {
            for (size_t j = 0; j < m_blocks.size() / 2; ++j)
                m_blocks[j] = std::max(m_blocks[2 * j], m_blocks[2 * j + 1]);
            m_blocks.resize(m_blocks.size() / 2);
            m_blockSize *= 2;
        }
    }

    qsizetype m_capacity;
    std::vector<quint16> m_blocks;
    qint64 m_blockSize = 1;
    qint64 m_inBlock = 0;
    qint64 m_count = 0;
    quint16 m_current = 0;
    bool m_hasOdd = false;
    char m_oddByte = 0;
};

} // namespace

namespace WaveformReader {

QVector<float> peaks(const QString& path, int buckets, std::stop_token stop)
{
    const auto ffmpeg = Tools::locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg || buckets <= 0)
        return {};
    try {
        InputFile::requireRegular(path); // a pipe would hold ffmpeg, and this thread, forever
    } catch (const ToolError&) {
        return {};
    }
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList arguments = QStringList {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin")}
        + FFmpeg::literalInputOptions(file) + QStringList {QStringLiteral("-i"), file,
        QStringLiteral("-vn"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("2000"),
        // Into a pipe ffmpeg would otherwise write every ~90-byte packet on its own,
        // costing more system time than the decode itself.
        QStringLiteral("-flush_packets"), QStringLiteral("0"),
        QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")};
    // Exact up to a million samples (over eight minutes); beyond that a bucket edge may
    // move by less than 1/64 of a bucket.
    PeakAccumulator acc(std::clamp<qsizetype>(qsizetype(buckets) * 128, qsizetype(1) << 20, qsizetype(1) << 23));
    try {
        const auto result = ChildProcess::run(
            ffmpeg->url, arguments, [&acc](const char* data, qsizetype size) { acc.add(data, size); }, {}, stop);
        if (!result.ok())
            return {};
    } catch (...) {
        return {};
    }
    return acc.finish(buckets);
}

} // namespace WaveformReader
