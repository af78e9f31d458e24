#pragma once
#include <QString>
#include <QVector>
#include <stop_token>

namespace WaveformReader {
// Normalised peaks (0..1), at most `buckets` values. Blocking; empty on failure.
QVector<float> peaks(const QString& path, int buckets, std::stop_token stop = {});
} // namespace WaveformReader
