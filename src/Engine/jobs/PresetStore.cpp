/*
 * Keeps named presets as one nested map under a single settings key. Reads go through all(), which
 * rebuilds the map from the settings store and drops entries of the wrong type; nothing is cached
 * here. Changes take that map, edit one tool's entry and give the whole map to write(), which
 * backs up unreadable data, stores the map and raises the revision. save and remove do this inside
 * m_defaults.edit, so reading and writing form one step.
 */
#include "Engine/jobs/PresetStore.h"
#include "Engine/jobs/ToolPresetKeys.h"

#include "Engine/core/SettingsStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {
// File-manager order: runs of digits compare by value (Clip 2 before Clip 10), letters
// without regard to case; exact ties fall back to a plain comparison.
int naturalCompare(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            QStringView da = QStringView(a).mid(i, ei - i), db = QStringView(b).mid(j, ej - j);
            // Leading zeros go, so that length can stand for size: 007 becomes 7. One digit is
            // always kept, so 000 still reads as 0. The digits are never converted to a number, so
            // a long run can't overflow.
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            // Without leading zeros the longer run is the larger number, so 9 comes before 10;
            // runs of equal length compare digit by digit.
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return QString::localeAwareCompare(QString(ca), QString(cb)) < 0 ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is the beginning of the other, and the shorter goes first: Clip before Clip 2.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Names such as Clip 2 and Clip 02 get here; the plain comparison gives them a fixed order,
    // with 0 only for identical names.
    return a.compare(b);
}
} // namespace

PresetStore::PresetStore(SettingsStore& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    // Another store over the same settings (another window, a reload) changed the presets.
    connect(&m_defaults, &SettingsStore::changed, this, [this](const QString& key) {
        // write() raises the revision itself, so the signal from its own setValue is ignored;
        // otherwise one save would count twice.
        if (key == storageKey && !m_writing)
            bump();
    });
}

PresetStore& PresetStore::of(SettingsStore& defaults)
{
    // The settings object's direct children serve as the registry, so a PresetStore with another
    // parent isn't found here.
    if (auto* existing = defaults.findChild<PresetStore*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new PresetStore(defaults, &defaults);
}

PresetStore& PresetStore::shared()
{
    return of(SettingsStore::shared());
}

void PresetStore::bump()
{
    ++m_revision;
    Q_EMIT revisionChanged(m_revision);
}

QVariantMap PresetStore::all(bool* clean) const
{
    bool ok = true;
    QVariantMap result;
    const QVariant raw = m_defaults.value(storageKey);
    // An absent value counts as clean and gives an empty map; only a value of the wrong type
    // clears the flag.
    if (raw.isValid()) {
        if (raw.typeId() != QMetaType::QVariantMap) {
            ok = false;
        } else {
            // Keep every tool and preset that reads; one bad entry loses only itself.
            const QVariantMap tools = raw.toMap();
            for (auto t = tools.begin(); t != tools.end(); ++t) {
                if (t.value().typeId() != QMetaType::QVariantMap) {
                    ok = false;
                    continue;
                }
                QVariantMap presets;
                const QVariantMap stored = t.value().toMap();
                for (auto p = stored.begin(); p != stored.end(); ++p) {
                    if (p.value().typeId() != QMetaType::QVariantMap) {
                        ok = false;
                        continue;
                    }
                    presets.insert(p.key(), p.value());
                }
                result.insert(t.key(), presets);
            }
        }
    }
    if (clean)
        *clean = ok;
    return result;
}

bool PresetStore::storedValueIsClean() const
{
    bool clean = true;
    all(&clean);
    return clean;
}

QString PresetStore::rawStoredText() const
{
    QFile file(m_defaults.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text that doesn't parse gives an empty object, so the result is then empty, just as for an
    // absent key.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (!root.contains(storageKey))
        return {};
    const QJsonValue value = root.value(storageKey);
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // A JSON document is built here from an object or an array, so a plain value is wrapped in an
    // array: 5 is returned as [5].
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

void PresetStore::write(const QVariantMap& presets)
{
    bool clean = true;
    // Called for its flag alone; the map to store is the parameter.
    all(&clean);
    // The file may hold a value the settings store could not read at all.
    const QString onDisk = rawStoredText();
    if (!m_defaults.contains(storageKey) && !onDisk.isEmpty())
        clean = false;
    if (!clean) {
        // Keep what can't be read, exactly as stored, before writing over it; an older
        // backup is never replaced.
        const QString raw = !onDisk.isEmpty()
            ? onDisk
            : QString::fromUtf8(QJsonDocument(SettingsStore::encode(m_defaults.value(storageKey)).toObject()).toJson(QJsonDocument::Compact));
        QString key = backupKey;
        // Stops at a free key or at one that already holds this same text, so the same damaged
        // value isn't backed up twice. If savedPresets.backup holds something else,
        // savedPresets.backup.2 is tried next.
        for (int n = 2; m_defaults.contains(key) && m_defaults.stringValue(key) != raw; ++n)
            key = backupKey + "." + QString::number(n);
        if (!m_defaults.contains(key))
            m_defaults.setValue(key, raw);
    }
    m_writing = true;
    m_defaults.setValue(storageKey, presets);
    m_writing = false;
    bump();
}

QStringList PresetStore::names(Tool tool) const
{
    // The map gives its keys in plain string order, which puts Clip 10 before Clip 2, so they are
    // sorted again.
    QStringList names = all().value(rawValue(tool)).toMap().keys();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return naturalCompare(a, b) < 0; });
    return names;
}

QVariantMap PresetStore::preset(const QString& name, Tool tool) const
{
    // A missing tool or name turns into an empty map at its step of the chain, so no separate
    // checks are needed.
    return all().value(rawValue(tool)).toMap().value(name).toMap();
}

QVariantMap PresetStore::snapshot(Tool tool) const
{
    QVariantMap preset;
    QVariantList unset;
    // Keys without a value are listed rather than skipped, so restore can tell a key that was
    // unset from one the preset knows nothing about.
    for (const QString& key : presetKeys(tool)) {
        const QVariant v = m_defaults.value(key);
        if (v.isValid())
            preset.insert(key, v);
        else
            unset.append(key);
    }
    preset.insert(unsetKey, unset);
    return preset;
}

bool PresetStore::save(const QString& name, Tool tool)
{
    // On the file's latest presets, so another running app's presets stay.
    return m_defaults.edit([&] {
        const QVariantMap preset = snapshot(tool);
        QVariantMap presets = all();
        QVariantMap entry = presets.value(rawValue(tool)).toMap();
        entry.insert(name, preset);
        presets.insert(rawValue(tool), entry);
        write(presets);
    });
}

void PresetStore::apply(const QString& name, Tool tool)
{
    const QVariantMap entry = all().value(rawValue(tool)).toMap();
    if (!entry.contains(name))
        return;
    restore(entry.value(name).toMap(), tool);
}

void PresetStore::restore(const QVariantMap& preset, Tool tool)
{
    QStringList unset;
    const QVariant list = preset.value(unsetKey);
    if (list.typeId() == QMetaType::QVariantList) {
        for (const QVariant& v : list.toList()) {
            // One entry that isn't text discards the whole list, so no setting is removed on the
            // word of a damaged list.
            if (v.typeId() != QMetaType::QString) {
                unset.clear();
                break;
            }
            unset.append(v.toString());
        }
    }
    // Walks the tool's own keys, not the preset's, so a stray key in the preset never reaches the
    // settings. A key listed as unset is removed even if the preset also holds a value for it, and
    // a key found in neither place keeps its current value.
    for (const QString& key : presetKeys(tool)) {
        if (unset.contains(key)) {
            m_defaults.remove(key);
        } else if (preset.contains(key)) {
            // A value that could not be read back is left alone rather than removing the key.
            const QVariant v = preset.value(key);
            if (v.isValid())
                m_defaults.setValue(key, v);
        }
    }
}

void PresetStore::resetToDefaults(Tool tool)
{
    // Keys are removed rather than overwritten, so whoever reads them falls back to its own
    // default.
    for (const QString& key : presetKeys(tool))
        m_defaults.remove(key);
}

bool PresetStore::remove(const QString& name, Tool tool)
{
    return m_defaults.edit([&] {
        QVariantMap presets = all();
        const QString raw = rawValue(tool);
        // An unknown tool or name is no error: the map stays the same, but write() still runs and
        // the revision still grows. Removing a tool's last preset leaves an empty map under that
        // tool.
        if (presets.contains(raw)) {
            QVariantMap entry = presets.value(raw).toMap();
            entry.remove(name);
            presets.insert(raw, entry);
        }
        write(presets);
});
}
