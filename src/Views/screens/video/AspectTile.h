#pragma once
#include "Engine/analysis/AspectPreset.h"

#include <QAbstractButton>

// One shape tile of Crop & Resize: a glyph of the shape, its name over what it is for, on
// a rounded tile that takes the accent colour when selected. Disabled tiles are faded.
class AspectTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit AspectTile(AspectPreset preset, QWidget* parent = nullptr);

    AspectPreset preset() const { return m_preset; }
    // Selected shows as checked (and so to accessibility).
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AspectPreset m_preset;
};
