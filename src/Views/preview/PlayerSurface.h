#pragma once
#include "Engine/preview/LivePlayer.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

// Shows a live player's pictures fitted by aspect and centred on black, without controls.
// It can also show a still image instead (files that can't be played live).
class PlayerSurface : public QWidget {
    Q_OBJECT
public:
    explicit PlayerSurface(QWidget* parent = nullptr);
    ~PlayerSurface() override;

    // Attaches to a player (once per player; attaching the same player again does nothing).
    void setPlayer(LivePlayer* player);
    LivePlayer* player() const { return m_player; }
    // Shows this live picture (null: none); the attached player's pictures come here.
    void showFrame(const std::shared_ptr<const LiveFrame>& frame);

    // Which picture to draw: the live frames, or this still (null: black). The still also
    // stands in while live playback has shown no picture yet.
    void setShowsLive(bool live);
    void setStill(const QImage& still);
    // Forgets the last live picture (another file is coming).
    void dropLiveFrame();
    // The large waveform glyph over the black (files without a picture).
    void setShowsWaveformSymbol(bool shows);
    // Rounds the corners, painting `outside` behind them (the colour around the surface).
    void setCornerRadius(double radius, const QColor& outside);
    // Size of the picture drawn now (invalid when there is none).
    QSize pictureSize() const;
    // How many times a live frame was converted for drawing (tests: repaints reuse it).
    int conversions() const { return m_conversions; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<LivePlayer> m_player;
    std::shared_ptr<const LiveFrame> m_frame;
    QImage m_still;
    QImage m_picture; // the live frame as drawn, at m_pictureSample
    QSize m_pictureSample;
    int m_conversions = 0;
    bool m_live = true;
    bool m_symbol = false;
    double m_radius = 0;
    QColor m_outside;
};
