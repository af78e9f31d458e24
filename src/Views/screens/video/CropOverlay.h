#pragma once
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <optional>

// The crop box laid over the preview picture: the outside dimmed, a rule-of-thirds grid,
// a yellow border and four corner handles. Dragging inside the box moves it; dragging a
// handle resizes it around the opposite corner, keeping the ratio (in source pixels) when
// one is set. The rectangle is normalized (fractions of the picture, origin top-left);
// the screen owns it: setRect() takes it without a signal, rectChanged() reports drags.
//
// The overlay fills the picture area of the preview, which fits the picture by aspect and
// centres it; the overlay places the picture by the same rule. A drag repaints only the
// part of the overlay that changed; the picture below is never reloaded. Once clicked, the
// arrow keys move the box by a point (ten with Shift).
class CropOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Corner { topLeft, topRight, bottomLeft, bottomRight };
    static constexpr double defaultMinSize = 0.08;

    explicit CropOverlay(QWidget* parent = nullptr);

    QRectF rect() const { return m_rect; }
    void setRect(const QRectF& rect);
    QSizeF videoSize() const { return m_videoSize; }
    void setVideoSize(const QSizeF& size);
    std::optional<double> ratio() const { return m_ratio; }
    void setRatio(std::optional<double> ratio);
    double minSize() const { return m_minSize; }
    void setMinSize(double size) { m_minSize = size; }

    // Where the picture lies in an area of this size (the whole area without a video size).
    static QRectF pictureFrame(const QSizeF& area, const QSizeF& video);
    // The crop rectangle in overlay coordinates.
    QRectF boxOnScreen() const;
    // The centre of a corner's handle in overlay coordinates.
    QPointF handleCentre(Corner corner) const;

    // The drags, computed from the rectangle at the drag's start. A frame without area
    // leaves the rectangle as it was.
    static QRectF moved(const QRectF& start, QPointF translation, const QRectF& frame);
    static QRectF resized(const QRectF& start, Corner corner, QPointF location, const QRectF& frame, const QSizeF& video,
                          std::optional<double> ratio, double minSize);

signals:
    void rectChanged(const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Grip { none, box, topLeft, topRight, bottomLeft, bottomRight };
    Grip gripAt(QPointF point) const;
    void updateCursor(Grip grip);
    void apply(const QRectF& rect);
    // The overlay area a rectangle's drawing covers: its box with the handles around it.
    QRect paintedArea(const QRectF& rect) const;

    QRectF m_rect {0, 0, 1, 1};
    QSizeF m_videoSize;
    std::optional<double> m_ratio;
    double m_minSize = defaultMinSize;

    Grip m_grip = Grip::none;
    bool m_moving = false; // the move began (past its 1 pt threshold)
    QPointF m_pressPoint;
    std::optional<QRectF> m_dragStart;
};
