#pragma once
#include <QColor>
#include <QWidget>

// A container that fills itself with a Studio colour, resolved at paint time (canvas,
// rail, …), so it follows the appearance without being rebuilt.
class StudioFill : public QWidget {
    Q_OBJECT
public:
    using ColorFunction = QColor (*)();
    explicit StudioFill(ColorFunction color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorFunction m_color;
};
