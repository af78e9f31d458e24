#include "Views/toolkit/SegmentedPicker.h"

#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/theme/Studio.h"

#include <QButtonGroup>
#include <algorithm>
#include <QHBoxLayout>
#include <QPushButton>

namespace {
QList<SegmentedPicker::Choice> labelled(const QStringList& texts)
{
    QList<SegmentedPicker::Choice> choices;
    for (const QString& text : texts)
        choices.append({text, text});
    return choices;
}

bool sameValue(const QVariant& stored, const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return stored.typeId() == QMetaType::QString && stored.toString() == value.toString();
    bool ok = false;
    const double number = stored.toDouble(&ok);
    return ok && stored.typeId() != QMetaType::QString && number == value.toDouble();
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
    SettingBinding::follow(this, settings, key, [this, &settings, key, fallback, choices] {
        const QVariant stored = settings.value(key);
        auto chosen = std::find_if(choices.begin(), choices.end(), [&](const Choice& c) { return sameValue(stored, c.second); });
        if (chosen == choices.end())
            chosen = std::find_if(choices.begin(), choices.end(), [&](const Choice& c) { return sameValue(fallback, c.second); });
        const QList<QAbstractButton*> segments = m_group->buttons();
        for (int i = 0; i < segments.size(); ++i)
            segments[i]->setChecked(chosen != choices.end() && i == int(chosen - choices.begin()));
    });
}

QList<QAbstractButton*> SegmentedPicker::buttons() const
{
    return m_group->buttons();
}
