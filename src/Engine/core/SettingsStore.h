#pragma once
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QVariant>
#include <QVariantMap>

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

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Reads the file again (after another process or a test changed it).
    void reload();

    // Typed JSON encoding, public so presets can store snapshots with their types.
    static QJsonValue encode(const QVariant& value);
    static QVariant decode(const QJsonValue& json);

Q_SIGNALS:
    void changed(const QString& key);

private:
    void load();
    void save();
    QString m_path;
    mutable QMutex m_mutex;
    QVariantMap m_values;
    QJsonObject m_unreadable; // entries this version can't decode, kept as they were
};
