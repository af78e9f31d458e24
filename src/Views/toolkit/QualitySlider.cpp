/*
 * Places a slider between two small captions and hands it to SettingBinding::bindSlider, which
 * shows the stored number and writes moves back: at 1000 steps over 0..1, position 750 stores
 * 0.75.
 */
#include "Views/toolkit/QualitySlider.h"

#include "Views/toolkit/SettingBinding.h"

#include <QLabel>
#include <QSlider>

namespace {
QLabel* endLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    // A pixel size, so the captions don't scale with the default font.
    f.setPixelSize(11);
    label->setFont(f);
    return label;
}
} // namespace

QualitySlider::QualitySlider(SettingsStore& settings, const QString& key, double fallback, QWidget* parent)
    : ControlRow(tr("Quality"), nullptr, parent)
{
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setAccessibleName(tr("Quality"));
    m_slider->setMinimumWidth(160);
    // Fine enough to feel continuous.
    SettingBinding::bindSlider(m_slider, settings, key, fallback, 0.0, 1.0, 1000);
    addWidget(endLabel(tr("Smaller"), this));
    addWidget(m_slider);
    addWidget(endLabel(tr("Better"), this));
}
