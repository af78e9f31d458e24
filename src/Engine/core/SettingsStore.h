#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QVariant>
#include <QVariantMap>
#include <QSet>
#include <functional>

class QFileSystemWatcher;

// The app's one typed settings store (one key per setting). A key with no value reads
// as the caller's default, and defaults are never written. Values keep their type on
// disk: Booleans, integers, numbers, texts, lists and dictionaries.
// Reads are safe from any thread; writes happen on the main thread.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    explicit SettingsStore(const QString& filePath, QObject* parent = nullptr);

    // The process-wide store. Its file is $TARVEL_SETTINGS_FILE when set, else
    // $XDG_CONFIG_HOME/Tarvel/settings.json.
    static SettingsStore& shared();
    static QString defaultFilePath();

    QString filePath() const;
    bool contains(const QString& key) const;
    QVariant value(const QString& key) const; // invalid QVariant when absent
    QStringList keys() const;

    bool boolValue(const QString& key, bool fallback) const;
    qint64 intValue(const QString& key, qint64 fallback) const;
    double doubleValue(const QString& key, double fallback) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    QVariantList listValue(const QString& key) const;
    QVariantMap mapValue(const QString& key) const;

    // Every write locks the file, reads it again and writes it back (atomically) with only
    // this process's own changes applied, so two running apps never undo each other's
    // settings. A write that fails keeps the value in memory (written again with the next
    // save) and is reported by saveFailed and lastSaveError.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Reads the file again (after another process or a test changed it); values this
    // process changed but could not write yet stay. Runs by itself, on the main thread,
    // when the file changes on disk.
    void reload();
    // Runs `change` (reads and writes of this store) on the file's latest contents, with
    // the file locked throughout: a read-modify-write of one value (the saved presets) that
    // another process can't slip between. Returns false when a write failed.
    bool edit(const std::function<void()>& change);
    // Why the last write failed ("Couldn't save the settings: Permission denied."); empty
    // after a write that worked.
    QString lastSaveError() const;

    // Typed JSON encoding, public so presets can store snapshots with their types.
    static QJsonValue encode(const QVariant& value);
    static QVariant decode(const QJsonValue& json);

Q_SIGNALS:
    void changed(const QString& key);
    void saveFailed(const QString& message);

private:
    void load();
    void save();
    // Takes in the file's contents, keeping this process's unwritten changes; returns the
    // keys whose values changed.
    QStringList mergeFromDisk();
    void watchFile();
    QString m_path;
    mutable QMutex m_mutex;
    QVariantMap m_values;
    QJsonObject m_unreadable; // entries this version can't decode, kept as they were
    QSet<QString> m_dirty;    // changed here and not yet written
    QString m_lastSaveError;
    int m_lockDepth = 0;      // main thread only
    int m_lockFd = -1;
    QFileSystemWatcher* m_watcher = nullptr; // main thread only
    QDateTime m_seenStamp; // the file as last read or written here
    qint64 m_seenSize = -1;
};
