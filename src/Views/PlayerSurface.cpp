/*
 * Paints one of two pictures, the latest live frame or a still, centred on black with optional
 * rounded corners and a waveform symbol on top. Live frames arrive through a sink this widget owns
 * and lends to one player at a time; m_live decides which picture is painted and measured.
 */
#include "Views/PlayerSurface.h"

#include "Engine/LivePlayer.h"
#include "Views/MediaTrimmer.h"
#include "Views/WaveformShape.h"

#include <QPainter>
#include <QPainterPath>
#include <QVideoSink>

PlayerSurface::PlayerSurface(QWidget* parent)
    : QWidget(parent)
    , m_sink(new QVideoSink(this))
{
    // Qt no longer clears the background, so paintEvent() has to fill the whole rectangle itself,
    // corners included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        m_frame = frame;
        if (m_live)
            update();
    });
}

PlayerSurface::~PlayerSurface()
{
    // The sink dies with this widget, so the player must let go of it first.
    if (m_player)
        m_player->setVideoSink(nullptr);
}

void PlayerSurface::setPlayer(LivePlayer* player)
{
    if (player == m_player)
        return;
    // The old player gives up the sink before the new one gets it, so two players don't feed the
    // same picture.
    if (m_player)
        m_player->setVideoSink(nullptr);
    m_player = player;
    m_frame = QVideoFrame();
    if (m_player)
        m_player->setVideoSink(m_sink);
    update();
}

void PlayerSurface::setShowsLive(bool live)
{
    if (live == m_live)
        return;
    m_live = live;
    if (!live)
        m_frame = QVideoFrame(); // no picture of an earlier file once we leave live playback
    update();
}

void PlayerSurface::setStill(const QImage& still)
{
    m_still = still;
    if (!m_live)
        update();
}

void PlayerSurface::setShowsWaveformSymbol(bool shows)
{
    if (shows == m_symbol)
        return;
    m_symbol = shows;
    update();
}

// An empty size means there is no picture; while live, a stored still does not count.
QSize PlayerSurface::pictureSize() const
{
    if (m_live)
        return m_frame.isValid() ? m_frame.size() : QSize();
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
        // Painted from a copy because QVideoFrame::paint() is not const; copies share their data,
        // so this is cheap.
        QVideoFrame frame = m_frame;
        const QRectF target = MediaTrimmer::pictureRect(size(), frame.size());
        QVideoFrame::PaintOptions options;
        options.backgroundColor = Qt::black;
        options.aspectRatioMode = Qt::KeepAspectRatio;
        frame.paint(&p, target, options);
    } else if (!m_live && !m_still.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(MediaTrimmer::pictureRect(size(), m_still.size()), m_still);
    }
    if (m_symbol)
        paintWaveformSymbol(p, QRectF(rect()).center(), 54, QColor(255, 255, 255, 128));
}
