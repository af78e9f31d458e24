/*
 * Fills a combo box whose entries carry the height as an integer, with 0 for "Keep original", and
 * ties it to the setting both ways.
 */
#include "Views/toolkit/ResolutionPicker.h"

#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/SettingBinding.h"

#include <QComboBox>

QList<int> ResolutionPicker::heights()
{
    return {2160, 1440, 1080, 720, 480, 360};
}

ResolutionPicker::ResolutionPicker(SettingsStore& settings, const QString& key, QWidget* parent)
    : ControlRow(tr("Max resolution"), nullptr, parent)
{
    m_combo = new QComboBox(this);
    m_combo->setAccessibleName(tr("Max resolution"));
    m_combo->addItem(tr("Keep original"), 0);
    for (int h : heights())
        m_combo->addItem(QString::number(h) + QLatin1Char('p'), h);
    addWidget(m_combo);

    SettingBinding::follow(m_combo, settings, key, [this, &settings, key] {
        // Keeps listeners to the combo's index signals from taking a refresh for a choice. An
        // unset key reads as 0 and selects the first entry.
        const QSignalBlocker block(m_combo);
        m_combo->setCurrentIndex(m_combo->findData(int(settings.intValue(key, 0))));
    });
    connect(m_combo, &QComboBox::activated, this, [this, &settings, key](int index) {
        if (index >= 0)
            settings.setValue(key, m_combo->itemData(index).toInt());
    });
}
