#pragma once
#include <QPainterPath>
#include <QRectF>
#include <QVector>

// Audio peaks (0..1) as a row of vertical bars centred on the middle line; every bar is
// at least 1 high so silence still draws a thin line.
class WaveformShape {
public:
    explicit WaveformShape(QVector<float> peaks) : m_peaks(std::move(peaks)) {}
    QPainterPath path(const QRectF& r) const;
    const QVector<float>& peaks() const { return m_peaks; }

private:
    QVector<float> m_peaks;
};

class QPainter;
class QColor;
class QPointF;
// The "waveform" glyph (a few rounded bars), `size` high, centred on `centre`.
void paintWaveformSymbol(QPainter& painter, const QPointF& centre, double size, const QColor& colour);
