#pragma once
#include <QAbstractButton>

class QPainter;

// A tile that stands for one choice of a setting (a format, a shape): drawn selected while
// checked, with the accent colour. A click only asks for the choice; the setting decides
// what is selected (setSelected).
class ChoiceTile : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceTile(int height, double cornerRadius, QWidget* parent = nullptr);

    // Selected shows as checked (and so to accessibility).
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }

protected:
    // The rounded tile: the selected or inset fill, the accent or hairline border, and the
    // focus ring. Leaves the painter antialiased.
    void paintTile(QPainter& painter) const;

private:
    double m_radius;
};
