#pragma once
#include <QWidget>

// The decorative drawing of an empty drop zone: a ruler, three nested frames, accent
// corner brackets and a centre dot, scaled to the widget and centred at 77 % of its width.
class ImportArtwork : public QWidget {
    Q_OBJECT
public:
    explicit ImportArtwork(QWidget* parent = nullptr);
    // Draws the artwork into `rect` (for widgets that paint their own drop zone).
    static void paint(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
};
