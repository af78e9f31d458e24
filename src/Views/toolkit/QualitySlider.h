#pragma once
#include "Views/toolkit/ControlRow.h"

class QSlider;
class SettingsStore;

// The "Quality" row: a continuous slider over 0..1 between "Smaller" and "Better",
// bound live to a number setting.
class QualitySlider : public ControlRow {
    Q_OBJECT
public:
    QualitySlider(SettingsStore& settings, const QString& key, double fallback, QWidget* parent = nullptr);
    QSlider* slider() const { return m_slider; }

private:
    QSlider* m_slider;
};
