#pragma once
#include <QImage>
#include <QSize>
#include <QtGlobal>

// One picture of a live player, kept in the player's own pixel form until it is drawn, so
// that a picture nobody draws costs no conversion. Made by the player; read on the main thread.
class LiveFrame {
public:
    virtual ~LiveFrame() = default;

    // The picture's size as shown (turned when the file says so).
    virtual QSize size() const = 0;
    // When the picture starts in the file, in microseconds; -1 when unknown.
    virtual qint64 startTime() const = 0;
    // The picture as RGB, sampled to `sample` (aspect not kept); null when it can't be converted.
    virtual QImage picture(QSize sample) const = 0;
};
