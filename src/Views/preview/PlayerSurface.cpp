#include "Views/preview/PlayerSurface.h"

#include "Engine/preview/LivePlayer.h"
#include "Views/preview/MediaTrimmer.h"
#include "Views/preview/WaveformShape.h"

#include <QPainter>
#include <QPainterPath>
#include <QVideoSink>
#include <algorithm>
#include <cmath>

namespace {
// Qt 6.4 swaps the two chroma weights of green in its BT.709 conversion, so HD footage
// shows orange reds and cyan-shifted blues. For the usual 8-bit 4:2:0 layouts the surface
// converts BT.709 frames itself, sampling straight to the size it draws. Null when the
// frame isn't one of those (Qt paints it then).
QImage bt709Picture(QVideoFrame frame, QSize target)
{
    if (frame.surfaceFormat().colorSpace() != QVideoFrameFormat::ColorSpace_BT709 || target.isEmpty()
        || frame.rotationAngle() != QVideoFrame::Rotation0 || frame.mirrored())
        return {};
    const QVideoFrameFormat::PixelFormat pf = frame.pixelFormat();
    const bool semiPlanar = pf == QVideoFrameFormat::Format_NV12 || pf == QVideoFrameFormat::Format_NV21;
    const bool planar = pf == QVideoFrameFormat::Format_YUV420P || pf == QVideoFrameFormat::Format_YV12;
    if (!semiPlanar && !planar)
        return {};
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    const int w = frame.width(), h = frame.height();
    if (w < 2 || h < 2 || frame.planeCount() < (planar ? 3 : 2)) {
        frame.unmap();
        return {};
    }
    const uchar* luma = frame.bits(0);
    const int lumaStride = frame.bytesPerLine(0);
    const uchar* cb = frame.bits(1);
    const uchar* cr = planar ? frame.bits(2) : frame.bits(1) + 1;
    const int chromaStride = frame.bytesPerLine(1);
    const int chromaStep = planar ? 1 : 2;
    if (pf == QVideoFrameFormat::Format_NV21 || pf == QVideoFrameFormat::Format_YV12)
        std::swap(cb, cr); // V before U

    const bool full = frame.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full;
    const float ys = full ? 1.0f : 255.0f / 219.0f, yo = full ? 0.0f : 16.0f;
    const float cs = full ? 1.0f : 255.0f / 224.0f;
    QImage out(target, QImage::Format_RGB32);
    for (int ty = 0; ty < target.height(); ++ty) {
        const int sy = std::min(h - 1, int((ty + 0.5) * h / target.height()));
        const uchar* yRow = luma + sy * lumaStride;
        const int cRow = (sy / 2) * chromaStride;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(ty));
        for (int tx = 0; tx < target.width(); ++tx) {
            const int sx = std::min(w - 1, int((tx + 0.5) * w / target.width()));
            const int c = cRow + (sx / 2) * chromaStep;
            const float y = (yRow[sx] - yo) * ys;
            const float u = (cb[c] - 128.0f) * cs;
            const float v = (cr[c] - 128.0f) * cs;
            const auto clamp = [](float x) { return int(std::clamp(x + 0.5f, 0.0f, 255.0f)); };
            line[tx] = qRgb(clamp(y + 1.5748f * v), clamp(y - 0.1873f * u - 0.4681f * v), clamp(y + 1.8556f * u));
        }
    }
    frame.unmap();
    return out;
}
} // namespace

PlayerSurface::PlayerSurface(QWidget* parent)
    : QWidget(parent)
    , m_sink(new QVideoSink(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        m_frame = frame;
        m_picture = QImage();
        if (m_live)
            update();
    });
}

PlayerSurface::~PlayerSurface()
{
    if (m_player)
        m_player->setVideoSink(nullptr);
}

void PlayerSurface::setPlayer(LivePlayer* player)
{
    if (player == m_player)
        return;
    if (m_player)
        m_player->setVideoSink(nullptr);
    m_player = player;
    m_frame = QVideoFrame();
    m_picture = QImage();
    if (m_player)
        m_player->setVideoSink(m_sink);
    update();
}

void PlayerSurface::setShowsLive(bool live)
{
    if (live == m_live)
        return;
    m_live = live;
    if (!live) {
        m_frame = QVideoFrame(); // no picture of an earlier file once we leave live playback
        m_picture = QImage();
    }
    update();
}

void PlayerSurface::setStill(const QImage& still)
{
    m_still = still;
    if (!m_live || !m_frame.isValid())
        update();
}

void PlayerSurface::dropLiveFrame()
{
    m_frame = QVideoFrame();
    m_picture = QImage();
    update();
}

void PlayerSurface::setShowsWaveformSymbol(bool shows)
{
    if (shows == m_symbol)
        return;
    m_symbol = shows;
    update();
}

QSize PlayerSurface::pictureSize() const
{
    if (m_live && m_frame.isValid())
        return m_frame.size();
    return m_still.isNull() ? QSize() : m_still.size();
}

void PlayerSurface::setCornerRadius(double radius, const QColor& outside)
{
    m_radius = radius;
    m_outside = outside;
    update();
}

void PlayerSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_radius > 0) {
        p.fillRect(rect(), m_outside);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(clip, Qt::black);
        p.setClipPath(clip);
    } else {
        p.fillRect(rect(), Qt::black);
    }
    if (m_live && m_frame.isValid()) {
        const QRectF target = MediaTrimmer::pictureRect(size(), m_frame.size());
        const qreal ratio = devicePixelRatioF();
        // Sampled at up to twice the drawn size, then smoothly scaled down: no shimmer on fine detail.
        const QSize drawn = (target.size() * ratio).toSize();
        const QSize sample(std::min(m_frame.width(), drawn.width() * 2), std::min(m_frame.height(), drawn.height() * 2));
        // Converted once per frame and size: repaints under an overlay only draw it again.
        if (m_picture.isNull() || m_pictureSample != sample) {
            m_picture = bt709Picture(m_frame, sample);
            if (m_picture.isNull() && m_frame.rotationAngle() == QVideoFrame::Rotation0 && !m_frame.mirrored())
                m_picture = m_frame.toImage().scaled(sample, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_pictureSample = sample;
            ++m_conversions;
        }
        if (!m_picture.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, m_picture);
        } else {
            // Turned or mirrored frames: Qt paints those itself.
            QVideoFrame frame = m_frame;
            QVideoFrame::PaintOptions options;
            options.backgroundColor = Qt::black;
            options.aspectRatioMode = Qt::KeepAspectRatio;
            frame.paint(&p, target, options);
        }
    } else if (!m_still.isNull()) {
        // Not played live, or the live picture hasn't come yet: the still meanwhile.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(MediaTrimmer::pictureRect(size(), m_still.size()), m_still);
    }
    if (m_symbol)
        paintWaveformSymbol(p, QRectF(rect()).center(), 54, QColor(255, 255, 255, 128));
}
