/*
 * Paints one picture centred on black: the live frame when live drawing is on and a frame has
 * come, otherwise the still. The attached player's frameChanged signal feeds showFrame(), which
 * only stores the frame; converting it to an image waits until paintEvent(), which keeps the
 * result for later repaints. The kept image doesn't know which frame it came from, so whatever
 * changes m_frame must also empty m_picture.
 */
#include "Views/preview/PlayerSurface.h"

#include "Engine/preview/LivePlayer.h"
#include "Views/preview/MediaTrimmer.h"
#include "Views/preview/WaveformShape.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

PlayerSurface::PlayerSurface(QWidget* parent)
    : QWidget(parent)
{
    // Qt no longer clears the background first, so paintEvent() has to fill the whole rectangle
    // itself, as both of its branches do.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PlayerSurface::~PlayerSurface()
{
    if (m_player)
        m_player->setShowsVideo(false);
}

void PlayerSurface::showFrame(const std::shared_ptr<const LiveFrame>& frame)
{
    m_frame = frame;
    m_picture = QImage();
    // A frame that comes while live drawing is off is stored without a repaint; setShowsLive(true)
    // repaints and shows it.
    if (m_live)
        update();
}

void PlayerSurface::setPlayer(LivePlayer* player)
{
    if (player == m_player)
        return;
    if (m_player) {
        disconnect(m_player, &LivePlayer::frameChanged, this, &PlayerSurface::showFrame);
        m_player->setShowsVideo(false);
    }
    m_player = player;
    m_frame = nullptr;
    m_picture = QImage();
    if (m_player) {
        connect(m_player, &LivePlayer::frameChanged, this, &PlayerSurface::showFrame);
        m_player->setShowsVideo(true);
    }
    update();
}

void PlayerSurface::setShowsLive(bool live)
{
    if (live == m_live)
        return;
    m_live = live;
    if (!live) {
        m_frame = nullptr; // no picture of an earlier file once we leave live playback
        m_picture = QImage();
    }
    update();
}

void PlayerSurface::setStill(const QImage& still)
{
    m_still = still;
    // A live frame on show hides the still, so a new still needs no repaint then.
    if (!m_live || !m_frame)
        update();
}

void PlayerSurface::dropLiveFrame()
{
    m_frame = nullptr;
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
    // Makes the same choice as paintEvent(), but gives the frame's full size, not that of the
    // reduced sample.
    if (m_live && m_frame)
        return m_frame->size();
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
        // Cuts the picture and the symbol to the same rounded shape as the black, so the outside
        // colour stays visible in the corners.
        p.setClipPath(clip);
    } else {
        p.fillRect(rect(), Qt::black);
    }
    if (m_live && m_frame) {
        const QSize frameSize = m_frame->size();
        const QRectF target = MediaTrimmer::pictureRect(size(), frameSize);
        const qreal ratio = devicePixelRatioF();
        // Sampled at up to twice the drawn size, then smoothly scaled down: no shimmer on fine detail.
        const QSize drawn = (target.size() * ratio).toSize();
        // A 3840x2160 frame drawn at 400x225 with a pixel ratio of 2 covers 800x450 pixels and is
        // sampled at 1600x900. A 640x360 frame stays at 640x360, as the sample is never larger
        // than the frame.
        const QSize sample(std::min(frameSize.width(), drawn.width() * 2), std::min(frameSize.height(), drawn.height() * 2));
        // Converted once per frame and size: repaints under an overlay only draw it again.
        if (m_picture.isNull() || m_pictureSample != sample) {
            m_picture = m_frame->picture(sample);
            m_pictureSample = sample;
            ++m_conversions;
        }
        // A conversion that gives no image leaves the area black, and the next repaint tries
        // again.
        if (!m_picture.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, m_picture);
        }
    } else if (!m_still.isNull()) {
        // Not played live, or the live picture hasn't come yet: the still meanwhile.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(MediaTrimmer::pictureRect(size(), m_still.size()), m_still);
    }
    if (m_symbol)
        paintWaveformSymbol(p, QRectF(rect()).center(), 54, QColor(255, 255, 255, 128));
}
