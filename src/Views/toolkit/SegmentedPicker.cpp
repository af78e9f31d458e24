#include "Views/toolkit/SegmentedPicker.h"

#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/theme/Studio.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <algorithm>

namespace {
QList<SegmentedPicker::Choice> labelled(const QStringList& choices)
{
    QList<SegmentedPicker::Choice> list;
    for (const QString& choice : choices)
        list.append({choice, choice});
    return list;
}

QVariant storedValue(const SettingsStore& settings, const QString& key, const QVariant& fallback)
{
    switch (fallback.typeId()) {
    case QMetaType::Bool:
        return settings.boolValue(key, fallback.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
        return int(settings.intValue(key, fallback.toLongLong()));
    case QMetaType::Double:
        return settings.doubleValue(key, fallback.toDouble());
    default:
        return settings.stringValue(key, fallback.toString());
    }
}
} // namespace

SegmentedPicker::SegmentedPicker(const QStringList& choices, SettingsStore& settings, const QString& key,
                                 const QString& fallback, QWidget* parent)
    : SegmentedPicker(labelled(choices), settings, key, QVariant(fallback), parent)
{
}

SegmentedPicker::SegmentedPicker(const QList<Choice>& choices, SettingsStore& settings, const QString& key,
                                 const QVariant& fallback, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_group->setExclusive(true);
    for (const auto& [label, value] : choices) {
        auto* segment = new QPushButton(label, this);
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::TabFocus);
        segment->setProperty("choice", value);
        m_group->addButton(segment);
        row->addWidget(segment);
        connect(segment, &QPushButton::clicked, this, [&settings, key, value] { settings.setValue(key, value); });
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
    SettingBinding::follow(this, settings, key, [this, &settings, key, fallback] {
        QVariant stored = storedValue(settings, key, fallback);
        const auto buttons = m_group->buttons();
        if (std::none_of(buttons.begin(), buttons.end(), [&](QAbstractButton* b) { return b->property("choice") == stored; }))
            stored = fallback;
        for (QAbstractButton* b : buttons)
            b->setChecked(b->property("choice") == stored);
    });
}

QList<QAbstractButton*> SegmentedPicker::buttons() const
{
    return m_group->buttons();
}
