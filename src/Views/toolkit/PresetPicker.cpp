/*
 * Fills a combo box with output presets and ties its selection to one settings key. The setting is
 * what counts: select() copies it into the box, and only a choice made by the user is written
 * back. Headings and separators carry no id, which is how the rest of the code tells them from
 * presets.
 */
#include "Views/toolkit/PresetPicker.h"

#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/SettingBinding.h"

#include <QStandardItemModel>

PresetPicker::PresetPicker(Rows rows, SettingsStore& settings, const QString& key, const QString& fallback,
                           QWidget* parent)
    : QComboBox(parent)
    , m_rows(rows)
    , m_settings(settings)
    , m_key(key)
    , m_fallback(fallback)
{
    rebuild();
    SettingBinding::follow(this, settings, key, [this] { select(); });
    // activated is sent for user choices only, so selecting from code can't write to the settings.
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString id = itemData(index).toString();
        if (!id.isEmpty())
            m_settings.setValue(m_key, id);
    });
}

QStringList PresetPicker::offeredIDs() const
{
    QStringList ids;
    for (int i = 0; i < count(); ++i) {
        if (!itemData(i).toString().isEmpty())
            ids << itemData(i).toString();
    }
    return ids;
}

void PresetPicker::rebuild()
{
    // Clearing and refilling moves the current index several times; listeners shouldn't see those
    // passing values.
    const QSignalBlocker block(this);
    clear();
    auto* items = qobject_cast<QStandardItemModel*>(model());
    auto section = [this, items](const QString& title) {
        addItem(title);
        if (items) {
            QStandardItem* header = items->item(count() - 1);
            // Without these flags a heading can be neither highlighted nor chosen.
            header->setFlags(header->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
            QFont f = font();
            f.setBold(true);
            header->setFont(f);
        }
    };
    if (m_rows == Rows::all) {
        section(tr("Video"));
        for (const OutputPreset& p : OutputPreset::video())
            addItem(p.name, p.id);
        insertSeparator(count());
        section(tr("Audio"));
    }
    for (const OutputPreset& p : OutputPreset::audio())
        addItem(p.name, p.id);
    select();
}

void PresetPicker::select()
{
    const QSignalBlocker block(this);
    const QString id = m_settings.stringValue(m_key, m_fallback);
    // An id that isn't in the list gives -1 from findData(), so the box shows no selection and the
    // stored value stays as it is.
    setCurrentIndex(id.isEmpty() ? -1 : findData(id));
}

void PresetPicker::showEvent(QShowEvent* event)
{
    rebuild();
    QComboBox::showEvent(event);
}
