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

    // Blocking (runs ffmpeg -encoders); call off the main thread. Never fails.
    void refresh();
    bool isAvailable(const QString& encoder) const;
    std::optional<QSet<QString>> encoders() const;
    void setEncoders(const std::optional<QSet<QString>>& encoders); // tests

    // Encoder names from "ffmpeg -encoders" output.
    static QSet<QString> parse(const QByteArray& output);

private:
    mutable QMutex m_lock;
    std::optional<QSet<QString>> m_encoders;
};
