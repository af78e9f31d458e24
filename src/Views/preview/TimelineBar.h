#pragma once
#include <QWidget>
#include <functional>

class PlayerModel;

// The strip under the preview: a filmstrip of the model's tiles (or its waveform);
// clicking or dragging scrubs. With showsRange it dims outside the selection, frames
// it in yellow and offers two handles that ask the owner to move start and end.
class TimelineBar : public QWidget {
    Q_OBJECT
public:
    using Mover = std::function<double(double)>; // asked time -> time applied

    TimelineBar(PlayerModel& model, QWidget* parent = nullptr);

    void setRange(double start, double end);
    void setShowsRange(bool shows);
    void setMovers(Mover onStart, Mover onEnd);
    double start() const { return m_start; }
    double end() const { return m_end; }
    bool showsRange() const { return m_showsRange; }

    // Geometry, in the bar's coordinates (exposed for tests and the trimmer).
    struct Layout {
        double w = 1, h = 0, d = 0.001;
        double startX = 0, endX = 0, playheadX = 0;
        QRectF leftDim, rightDim, frame, startHandle, endHandle, playhead;
    };
    Layout layout() const;
    // The time for a horizontal position (limited to the file).
    double timeAt(double x) const;

    static constexpr int handleWidth = 14;
    // Room around the strip for the handles (left/right) and the playhead (top/bottom).
    static constexpr int marginX = 8;
    static constexpr int marginY = 5;
    // The strip's rectangle inside the widget.
    QRectF stripRect() const;

    QSize sizeHint() const override { return {400, 54 + 2 * marginY}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum class Drag { none, scrub, start, end };
    Drag hit(const QPointF& p) const;
    void dragTo(double x);

    PlayerModel& m_model;
    double m_start = 0;
    double m_end = 0;
    bool m_showsRange = false;
    Mover m_onStart;
    Mover m_onEnd;
    Drag m_drag = Drag::none;
};
