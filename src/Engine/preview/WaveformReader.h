#pragma once
#include <QString>
#include <QVector>
#include <stop_token>

namespace WaveformReader {
// Normalised peaks (0..1), at most `buckets` values. Blocking; empty on failure or when
// stopped (the decode is killed). Samples are streamed, never held whole: exact up to
// about a million samples (8 minutes), beyond that a bucket edge may move by up to 1/64 of
// a bucket, towards including a neighbouring sample.
QVector<float> peaks(const QString& path, int buckets, std::stop_token stop = {});
} // namespace WaveformReader
