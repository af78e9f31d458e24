#pragma once
#include "Engine/preview/LiveFrame.h"

#include <QVideoFrame>

// A Qt Multimedia video frame as a LiveFrame: converted to RGB only when drawn, at the size drawn.
class QtLiveFrame final : public LiveFrame {
public:
    explicit QtLiveFrame(QVideoFrame frame);

    QSize size() const override;
    qint64 startTime() const override;
    QImage picture(QSize sample) const override;

private:
    QVideoFrame m_frame;
};
