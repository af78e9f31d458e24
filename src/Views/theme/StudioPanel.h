#pragma once
#include <QWidget>

// The panel look: Studio::panel fill in a rounded rectangle (radius 12) with a 1-px
// Studio::line border drawn inside its edge. Use as a container, or derive from it.
class StudioPanel : public QWidget {
    Q_OBJECT
public:
    explicit StudioPanel(QWidget* parent = nullptr);

    // Paints the panel look into `rect` (for widgets that draw it themselves).
    static void paintPanel(QPainter& painter, const QRectF& rect, qreal radius = 12);

protected:
    void paintEvent(QPaintEvent* event) override;
};
