#include "Views/toolkit/SegmentedPicker.h"

#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/theme/Studio.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

SegmentedPicker::SegmentedPicker(const QStringList& choices, SettingsStore& settings, const QString& key,
                                 const QString& fallback, QWidget* parent)
    : SegmentedPicker(choices, parent)
{
    connect(this, &SegmentedPicker::picked, this,
            [&settings, key, choices](int index) { settings.setValue(key, choices.value(index)); });
    SettingBinding::follow(this, settings, key, [this, &settings, key, fallback, choices] {
        QString stored = settings.stringValue(key, fallback);
        if (!choices.contains(stored))
            stored = fallback;
        setCurrentIndex(int(choices.indexOf(stored)));
    });
}

SegmentedPicker::SegmentedPicker(const QStringList& choices, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Not exclusive, so "nothing chosen" can be shown; a click still picks exactly one.
    m_group->setExclusive(false);
    for (const QString& choice : choices) {
        auto* segment = new QPushButton(choice, this);
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::TabFocus);
        m_group->addButton(segment);
        row->addWidget(segment);
        connect(segment, &QPushButton::clicked, this, [this, index = int(m_group->buttons().size()) - 1] {
            setCurrentIndex(index); // a second click leaves the segment chosen
            Q_EMIT picked(index);
        });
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
}

QList<QAbstractButton*> SegmentedPicker::buttons() const
{
    return m_group->buttons();
}

int SegmentedPicker::currentIndex() const
{
    const QList<QAbstractButton*> all = m_group->buttons();
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i]->isChecked())
            return int(i);
    return -1;
}

void SegmentedPicker::setCurrentIndex(int index)
{
    const QList<QAbstractButton*> all = m_group->buttons();
    for (qsizetype i = 0; i < all.size(); ++i)
        all[i]->setChecked(i == index);
}
