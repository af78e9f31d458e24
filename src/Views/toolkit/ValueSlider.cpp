/*
 * Puts a slider and a text label side by side, both driven by one settings key. The two never talk
 * to each other: dragging writes the key, and the key's change redraws the label.
 */
#include "Views/toolkit/ValueSlider.h"

#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/SettingBinding.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <cmath>

ValueSlider::ValueSlider(SettingsStore& settings, const QString& key, double fallback, double min, double max,
                         int steps, int textWidth, Text text, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setMinimumWidth(160);
    m_value = new QLabel(this);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(12);
    m_value->setFont(digits);
    m_value->setFixedWidth(textWidth);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_slider, 1);
    row->addWidget(m_value);

    SettingBinding::bindSlider(m_slider, settings, key, fallback, min, max, steps);
    // The label is the context, so the callback ends with it; the settings are held by reference
    // and must outlive it.
    SettingBinding::follow(m_value, settings, key, [this, &settings, key, fallback, text = std::move(text)] {
        m_value->setText(text(settings.doubleValue(key, fallback)));
    });
}

QString ValueSlider::decibelText(double decibels)
{
    // Casting infinity or NaN to an integer is undefined, so those count as 0. Fractions drop
    // towards zero: -6.7 gives "-6 dB".
    const qint64 whole = std::isfinite(decibels) ? qint64(std::trunc(decibels)) : 0;
    return (decibels > 0 ? QStringLiteral("+") : QString()) + QString::number(whole) + QStringLiteral(" dB");
}
