#pragma once
#include "Engine/core/Tool.h"
#include "Engine/core/GlobalKeys.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

class SettingsStore;

// Named snapshots of one tool's settings keys (presetKeys(tool)), kept in the settings
// store under "savedPresets": tool raw value -> preset name -> {key: value, ...,
// "__unset": [keys that had no value]}. Values keep their stored types (a Boolean stays a
// Boolean). Saving copies the keys out of the store; applying writes them back (and
// removes the keys that had no value), so bound screens follow at once.
//
// A stored value that can't be read whole keeps every tool and preset that can; before
// anything is written over such a value, its raw JSON text as found in the settings file
// is kept under "savedPresets.backup" (or "savedPresets.backup.2", … when that holds an
// older one).
// Main thread only.
class PresetStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    static inline const QString storageKey = GlobalKeys::savedPresets;
    static inline const QString unsetKey = QStringLiteral("__unset");
    static inline const QString backupKey = QStringLiteral("savedPresets.backup");

    explicit PresetStore(SettingsStore& defaults, QObject* parent = nullptr);

    // The store over SettingsStore::shared().
    static PresetStore& shared();
    // The one store over `defaults` (made on first use, lives as long as `defaults`).
    static PresetStore& of(SettingsStore& defaults);

    SettingsStore& defaults() const { return m_defaults; }
    // Grows by 1 on every write of the saved presets.
    int revision() const { return m_revision; }

    // The tool's preset names, in natural order (Clip 2 before Clip 10).
    QStringList names(Tool tool) const;
    // The preset as stored (empty when there is none).
    QVariantMap preset(const QString& name, Tool tool) const;
    // Saves the tool's current keys under `name` (replacing a preset of that name), on the
    // settings file's latest presets so another running app's stay. False when the file
    // couldn't be written: the preset is kept for this run, and the store's lastSaveError
    // says why.
    bool save(const QString& name, Tool tool);
    // Writes the preset's values back; removes the keys that had no value when it was
    // saved; leaves keys it doesn't know. A name that no longer exists does nothing.
    void apply(const QString& name, Tool tool);
    // Removes every key of the tool; saved presets stay.
    void resetToDefaults(Tool tool);
    // The tool's keys as they are now, in the form of a saved preset (values and "__unset"),
    // and that form written back: what save and apply do, without a name (taking back a reset).
    QVariantMap snapshot(Tool tool) const;
    void restore(const QVariantMap& preset, Tool tool);
    // Deletes the named preset of the tool (false as for save).
    bool remove(const QString& name, Tool tool);

    // Whether the stored value could be read whole (false: some of it was unreadable).
    bool storedValueIsClean() const;

Q_SIGNALS:
    void revisionChanged(int revision);

private:
    QVariantMap all(bool* clean = nullptr) const;
    void write(const QVariantMap& all);
    // The presets' value as written in the settings file (JSON text), empty when absent.
    QString rawStoredText() const;

    void bump();

    SettingsStore& m_defaults;
    int m_revision = 0;
    bool m_writing = false;
};
