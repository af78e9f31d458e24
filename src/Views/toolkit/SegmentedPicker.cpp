#include "Views/toolkit/SegmentedPicker.h"

#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/theme/Studio.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

SegmentedPicker::SegmentedPicker(const QStringList& choices, SettingsStore& settings, const QString& key,
                                 const QString& fallback, QWidget* parent)
    : SegmentedPicker(choices, choices, settings, key, fallback, parent)
{
}

SegmentedPicker::SegmentedPicker(const QStringList& labels, const QStringList& choices, SettingsStore& settings,
                                 const QString& key, const QString& fallback, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_group->setExclusive(true);
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QString choice = choices[i];
        auto* segment = new QPushButton(labels.value(i, choice), this);
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::TabFocus);
        m_group->addButton(segment);
        row->addWidget(segment);
        connect(segment, &QPushButton::clicked, this, [&settings, key, choice] { settings.setValue(key, choice); });
    }
    // Joined segments; the chosen one filled with the accent like the other chosen controls.
    Studio::onAppearanceChange(this, [this] {
        const QString sheet = QStringLiteral(
            "QPushButton { border: 1px solid %1; background: %2; color: %3; padding: 2px 10px; margin: 0; }"
            "QPushButton:checked { background: %4; border-color: %4; color: white; }"
            "QPushButton:focus { border-color: %4; }");
        setStyleSheet(sheet.arg(Studio::line().name(QColor::HexArgb), Studio::inset().name(QColor::HexArgb),
                                Studio::ink().name(QColor::HexArgb), Studio::accent().name(QColor::HexArgb)));
    });
    SettingBinding::follow(this, settings, key, [this, &settings, key, fallback, choices] {
        QString stored = settings.stringValue(key, fallback);
        if (!choices.contains(stored))
            stored = fallback;
        const QList<QAbstractButton*> buttons = m_group->buttons();
        for (qsizetype i = 0; i < buttons.size(); ++i)
            buttons[i]->setChecked(choices.value(i) == stored);
    });
}

QList<QAbstractButton*> SegmentedPicker::buttons() const
{
    return m_group->buttons();
}
