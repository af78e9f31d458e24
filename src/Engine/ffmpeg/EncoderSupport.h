#pragma once
#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>
#include <optional>

// The encoders the ffmpeg in use offers, read once at launch. Until then (or when the
// list can't be read) every encoder counts as present.
class EncoderSupport {
public:
    static EncoderSupport& shared();

    // Blocking; call off the main thread. Never fails. The list of an ffmpeg seen before
    // (same path, size and modification time) comes from the cache file; a new or changed
    // ffmpeg is run with -encoders and its answer remembered there.
    void refresh();
    bool isAvailable(const QString& encoder) const;
    std::optional<QSet<QString>> encoders() const;
    void setEncoders(const std::optional<QSet<QString>>& encoders); // tests

    // Encoder names from "ffmpeg -encoders" output.
    static QSet<QString> parse(const QByteArray& output);
    // Where the lists are remembered: <XDG cache folder>/Tarvel/encoders.json.
    static QString cacheFilePath();

private:
    mutable QMutex m_lock;
    std::optional<QSet<QString>> m_encoders;
};
