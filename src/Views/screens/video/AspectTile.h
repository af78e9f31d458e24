#pragma once
#include "Engine/analysis/AspectPreset.h"

#include "Views/toolkit/ChoiceTile.h"

// One shape tile of Crop & Resize: a glyph of the shape, its name over what it is for, on
// a rounded tile that takes the accent colour when selected. Disabled tiles are faded.
class AspectTile : public ChoiceTile {
    Q_OBJECT
public:
    explicit AspectTile(AspectPreset preset, QWidget* parent = nullptr);

    AspectPreset preset() const { return m_preset; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AspectPreset m_preset;
};
