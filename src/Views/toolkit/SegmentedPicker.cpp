/*
 * Draws a row of checkable buttons of which the picker itself keeps at most one checked. The bound
 * constructors delegate to the unbound one, add their segments and then connect both directions: a
 * click emits picked(), which stores the value at that index, and a change of the setting moves
 * the checked segment. Moving it from code emits no picked(), so a refresh never writes back to
 * the store. The store is held by reference and must outlive the picker.
 */
#include "Views/toolkit/SegmentedPicker.h"

#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/theme/Studio.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <algorithm>

namespace {
// Pairs each text with itself, so label and stored value are the same.
QList<SegmentedPicker::Choice> labelled(const QStringList& choices)
{
    QList<SegmentedPicker::Choice> list;
    for (const QString& choice : choices)
        list.append({choice, choice});
    return list;
}

} // namespace

SegmentedPicker::SegmentedPicker(const QStringList& choices, SettingsStore& settings, const QString& key,
                                 const QString& fallback, QWidget* parent)
    : SegmentedPicker(labelled(choices), settings, key, QVariant(fallback), parent)
{
}

SegmentedPicker::SegmentedPicker(const QList<Choice>& choices, SettingsStore& settings, const QString& key,
                                 const QVariant& fallback, QWidget* parent)
    : SegmentedPicker(QStringList(), parent)
{
    // Kept in the order of the segments, because the index from picked() looks up the value to
    // store.
    QVariantList values;
    for (const auto& [label, value] : choices) {
        addSegment(label);
        values << value;
    }
    connect(this, &SegmentedPicker::picked, this,
            [&settings, key, values](int index) { settings.setValue(key, values.value(index)); });
    // Bound after the segments are added, since follow() refreshes at once and could check nothing
    // in an empty row.
    SettingBinding::follow(this, settings, key, [this, &settings, key, fallback, values] {
        setCurrentIndex(SettingBinding::choiceIndex(values, settings, key, fallback));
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
    for (const QString& choice : choices)
        addSegment(choice);
    // Joined segments; the chosen one filled with the accent like the other chosen controls.
    Studio::onAppearanceChange(this, [this] {
        const QString sheet = QStringLiteral(
            "QPushButton { border: 1px solid %1; background: %2; color: %3; padding: 2px 10px; margin: 0; }"
            "QPushButton:checked { background: %4; border-color: %4; color: white; }"
            "QPushButton:focus { border-color: %4; }");
        // HexArgb keeps the alpha of translucent theme colours, which a plain name would lose.
        setStyleSheet(sheet.arg(Studio::line().name(QColor::HexArgb), Studio::inset().name(QColor::HexArgb),
                                Studio::ink().name(QColor::HexArgb), Studio::accent().name(QColor::HexArgb)));
    });
}

// Needs the constructor's layout and group to be in place. The index is the number of buttons so
// far, so the first segment gets 0.
void SegmentedPicker::addSegment(const QString& label)
{
    auto* segment = new QPushButton(label, this);
    segment->setCheckable(true);
    segment->setFocusPolicy(Qt::TabFocus);
    const int index = int(m_group->buttons().size());
    m_group->addButton(segment);
    static_cast<QHBoxLayout*>(layout())->addWidget(segment);
    connect(segment, &QPushButton::clicked, this, [this, index] {
        setCurrentIndex(index); // a second click leaves the segment chosen
        Q_EMIT picked(index);
    });
}

QList<QAbstractButton*> SegmentedPicker::buttons() const
{
    return m_group->buttons();
}

// The checked buttons are the only record of the choice; -1 means none is checked.
int SegmentedPicker::currentIndex() const
{
    const QList<QAbstractButton*> all = m_group->buttons();
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i]->isChecked())
            return int(i);
    return -1;
}

// An index outside the row, such as -1, matches no button and so clears the choice.
void SegmentedPicker::setCurrentIndex(int index)
{
    const QList<QAbstractButton*> all = m_group->buttons();
    for (qsizetype i = 0; i < all.size(); ++i)
        all[i]->setChecked(i == index);
}
