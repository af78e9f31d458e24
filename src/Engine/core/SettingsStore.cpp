/*
 * Holds the settings in memory as typed variants and mirrors them to one JSON file that several
 * processes may share. A setter normalises its value, marks the key dirty and calls save, which
 * takes the file lock, merges in what is on disk, rewrites the file and then sends the signals.
 * The mutex guards the maps and is let go before signals go out, so a listener may read or write
 * the store again. Changes made elsewhere arrive through a watcher on the folder and go through
 * the same merge, where dirty keys win over the file.
 */
#include "Engine/core/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// On disk every value is a one-member object whose key names its type:
// {"b": true}, {"i": 5}, {"d": 0.5}, {"s": "x"}, {"l": [...]}, {"m": {...}}.
// Plain JSON would turn 5 into 5.0 and lose the difference.
QJsonValue SettingsStore::encode(const QVariant& v)
{
    QJsonObject o;
    switch (v.typeId()) {
    case QMetaType::Bool:
        o.insert("b", v.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // Written as text because JSON numbers are commonly read as doubles, which are exact only
        // up to 2^53: as text, 9007199254740993 keeps its last digit.
        o.insert("i", QString::number(v.toLongLong()));
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        o.insert("d", v.toDouble());
        break;
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray a;
        // Each element carries its own tag, so the list (1, "a") becomes {"l": [{"i": "1"}, {"s":
        // "a"}]} and mixed types survive.
        for (const QVariant& e : v.toList())
            a.append(encode(e));
        o.insert("l", a);
        break;
    }
    case QMetaType::QVariantMap: {
        QJsonObject m;
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            m.insert(it.key(), encode(it.value()));
        o.insert("m", m);
        break;
    }
    default:
        // A type without a case above is kept as its text, and is read back as text.
        o.insert("s", v.toString());
        break;
    }
    return o;
}

QVariant SettingsStore::decode(const QJsonValue& json)
{
    // An invalid QVariant means "can't decode". readFile relies on it to set such an entry aside
    // and keep it, so a new failure path must return the same.
    if (!json.isObject())
        return {};
    const QJsonObject o = json.toObject();
    if (o.size() != 1)
        return {};
    const QString tag = o.begin().key();
    const QJsonValue v = o.begin().value();
    if (tag == "b" && v.isBool())
        return v.toBool();
    if (tag == "i") {
        bool ok = false;
        // Both forms are read: the text "5" that encode writes and a plain number 5. A plain
        // number loses its fraction (5.7 gives 5), while text that isn't a whole number makes the
        // entry undecodable.
        const qint64 n = v.isString() ? v.toString().toLongLong(&ok) : qint64(v.toDouble());
        if (v.isString() && !ok)
            return {};
        // Integers come out as qint64, whatever width went in. The typed getters test for LongLong
        // alone because of this.
        return QVariant::fromValue<qint64>(n);
    }
    if (tag == "d" && v.isDouble())
        return v.toDouble();
    if (tag == "s" && v.isString())
        return v.toString();
    if (tag == "l" && v.isArray()) {
        QVariantList list;
        for (const QJsonValue& e : v.toArray())
            list.append(decode(e));
        return list;
    }
    if (tag == "m" && v.isObject()) {
        QVariantMap map;
        const QJsonObject m = v.toObject();
        for (auto it = m.begin(); it != m.end(); ++it)
            map.insert(it.key(), decode(it.value()));
        return map;
    }
    return {};
}

SettingsStore::SettingsStore(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_path(filePath)
{
    // Comes before watching, so the stamp and size the watcher compares against are already set.
    load();
    // The watcher and its timer need an event loop, so a store made on another thread, or before
    // the application exists, isn't watched and sees outside changes on reload, edit or its next
    // save.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        watchFile();
}

QString SettingsStore::defaultFilePath()
{
    const QByteArray env = qgetenv("TARVEL_SETTINGS_FILE");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Tarvel/settings.json";
}

SettingsStore& SettingsStore::shared()
{
    // Never deleted, so code that runs during static destruction can still reach it.
    static SettingsStore* store = new SettingsStore(defaultFilePath());
    return *store;
}

QString SettingsStore::filePath() const { return m_path; }

namespace {
// The file's values and the entries this version can't decode. False when the file is
// there but can't be read: what it holds is unknown, not empty.
bool readFile(const QString& path, QVariantMap& values, QJsonObject& unreadable)
{
    QFile f(path);
    // A missing file is a successful read of no settings; one that exists but won't open returns
    // false.
    if (!f.open(QIODevice::ReadOnly))
        return !f.exists();
    const QByteArray bytes = f.readAll();
    f.close();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // An empty or blank file counts as having no settings, not as damaged, so no copy is kept of
    // it.
    if (!bytes.trimmed().isEmpty() && (error.error != QJsonParseError::NoError || !doc.isObject())) {
        // A damaged file is kept aside before the next write replaces it; once is
        // enough when it is read again unchanged (a later launch).
        const auto sameBytes = [&bytes](const QString& other) {
            QFile f(other);
            return f.size() == bytes.size() && f.open(QIODevice::ReadOnly) && f.readAll() == bytes;
        };
        QString backup = path + ".corrupt";
        bool kept = false;
        // Tries .corrupt, then .corrupt-1, .corrupt-2 and so on, and stops at the first free name
        // or at a copy that already holds these bytes.
        for (int n = 1; QFile::exists(backup) && !(kept = sameBytes(backup)); ++n)
            backup = path + ".corrupt-" + QString::number(n);
        if (!kept)
            QFile::copy(path, backup);
    }
    // For a damaged file this object is empty, so the caller gets no values and still a true
    // result.
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QVariant v = SettingsStore::decode(it.value());
        if (v.isValid())
            values.insert(it.key(), v);
        else
            unreadable.insert(it.key(), it.value()); // written back untouched
    }
    return true;
}

// Writers of one settings file take turns, across processes.
int lockFile(const QString& settingsPath)
{
    QDir().mkpath(QFileInfo(settingsPath).absolutePath());
    // The lock sits on a file of its own because a save replaces the settings file: a lock on that
    // would stay with the replaced file and no longer hold off the next writer. Closing the
    // descriptor releases it.
    const int fd = ::open(QFile::encodeName(settingsPath + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Waits as long as another holder needs; a signal that interrupts the wait only starts it
        // again.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    return fd;
}
} // namespace

void SettingsStore::load()
{
    QVariantMap values;
    QJsonObject unreadable;
    readFile(m_path, values, unreadable);
    const QFileInfo info(m_path);
    QMutexLocker lock(&m_mutex);
    m_values = values;
    m_unreadable = unreadable;
    m_seenStamp = info.lastModified();
    // -1 stands for a missing file, which keeps it apart from an existing file of 0 bytes.
    m_seenSize = info.exists() ? info.size() : -1;
}

QStringList SettingsStore::mergeFromDisk()
{
    QVariantMap values;
    QJsonObject unreadable;
    if (!readFile(m_path, values, unreadable))
        return {}; // keep what we hold rather than take an unreadable file for an empty one
    QMutexLocker lock(&m_mutex);
    // Unwritten changes are laid over the file's values. With a=1, b=2 on disk, a set to 5 here
    // and b removed here, the result is a=5 alone: a dirty key absent from m_values means it was
    // removed.
    for (const QString& key : std::as_const(m_dirty)) {
        unreadable.remove(key);
        if (m_values.contains(key))
            values.insert(key, m_values.value(key));
        else
            values.remove(key);
    }
    // Keys from both sides, so that values added and values removed by the other process are both
    // noticed.
    QStringList keys = m_values.keys() + values.keys();
    keys.removeDuplicates();
    QStringList changedKeys;
    for (const QString& k : keys) {
        const auto a = m_values.constFind(k);
        const auto b = values.constFind(k);
        const bool hasA = a != m_values.constEnd();
        const bool hasB = b != values.constEnd();
        // Types are compared too, because QVariant finds the integer 1 and the double 1.0 equal,
        // yet the typed getters tell them apart.
        if (hasA != hasB || (hasA && (a->typeId() != b->typeId() || *a != *b)))
            changedKeys << k;
    }
    // The dirty keys stay marked here. Only a save that reached the disk may clear them, or the
    // next merge would bring the old values back.
    m_values = values;
    m_unreadable = unreadable;
    return changedKeys;
}

void SettingsStore::reload()
{
    // The merge has returned and released the mutex by now, so a listener can call the getters
    // without deadlock.
    for (const QString& k : mergeFromDisk())
        Q_EMIT changed(k);
}

bool SettingsStore::edit(const std::function<void()>& change)
{
    // Only the outermost edit takes the lock. A second flock through another descriptor would wait
    // on this process's own lock for ever, which is also why save looks at the depth.
    if (m_lockDepth++ == 0)
        m_lockFd = lockFile(m_path);
    // A destructor does the release so that the depth and lock are put right even when `change`
    // throws.
    struct Unlock {
        SettingsStore* store;
        ~Unlock()
        {
            if (--store->m_lockDepth == 0 && store->m_lockFd >= 0) {
                ::close(store->m_lockFd);
                store->m_lockFd = -1;
            }
        }
    } unlock {this};
    // Runs under the file lock, so what `change` reads can't be made stale by another process
    // before it writes.
    reload();
    {
        QMutexLocker lock(&m_mutex);
        // An error from before this edit must not count as its failure.
        m_lastSaveError.clear();
    }
    change();
    QMutexLocker lock(&m_mutex);
    // A later save that works clears an earlier failure within the same edit, which holds true: it
    // also wrote the keys that were still dirty.
    return m_lastSaveError.isEmpty();
}

QString SettingsStore::lastSaveError() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastSaveError;
}

void SettingsStore::watchFile()
{
    // Another running app (or a sync tool) wrote the file: take its values in. The folder
    // is watched because every write replaces the file.
    m_watcher = new QFileSystemWatcher(this);
    const QString folder = QFileInfo(m_path).absolutePath();
    if (QFileInfo::exists(folder))
        m_watcher->addPath(folder); // else once the first write has made it
    // Each folder event restarts the 150 ms wait, so a burst of events leads to one look at the
    // file, after the last of them.
    auto* settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(150);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
    connect(settle, &QTimer::timeout, this, [this] {
        const QFileInfo info(m_path);
        const QDateTime stamp = info.lastModified();
        const qint64 size = info.exists() ? info.size() : -1;
        {
            QMutexLocker lock(&m_mutex);
            // Folder events also come from the lock file, other files and this store's own saves.
            // An unchanged stamp and size means there is nothing to read.
            if (stamp == m_seenStamp && size == m_seenSize)
                return;
            m_seenStamp = stamp;
            m_seenSize = size;
        }
        reload();
    });
}

void SettingsStore::save()
{
    // Inside edit the lock is already held, and it must outlast this save, so it is neither taken
    // nor closed here.
    const bool ownLock = m_lockDepth == 0;
    const int lockFd = ownLock ? lockFile(m_path) : -1;
    // What other processes wrote since we last looked is kept; only our changes go over it.
    const QStringList outside = mergeFromDisk();
    QJsonObject root;
    {
        QMutexLocker lock(&m_mutex);
        // Entries that couldn't be decoded go back as they were, unless a readable value now has
        // the same key.
        for (auto it = m_unreadable.begin(); it != m_unreadable.end(); ++it)
            if (!m_values.contains(it.key()))
                root.insert(it.key(), it.value());
        for (auto it = m_values.begin(); it != m_values.end(); ++it)
            root.insert(it.key(), encode(it.value()));
    }
    // Writes to a temporary file that commit renames over the old one, so a failed save leaves the
    // previous settings whole.
    QSaveFile f(m_path);
    const bool written = f.open(QIODevice::WriteOnly)
        && f.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) >= 0 && f.commit();
    QString failure;
    if (!written) {
        const QString reason = f.errorString();
        failure = QStringLiteral("Couldn't save the settings in ") + QFileInfo(m_path).absolutePath()
            + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) + QLatin1Char('.');
    }
    // Looked up before the lock is closed, so the stamp belongs to the file just written and not
    // to the next writer's.
    const QFileInfo info(m_path);
    {
        QMutexLocker lock(&m_mutex);
        if (written) {
            // After a failure the keys stay dirty, so later merges keep their values and the next
            // save writes them again.
            m_dirty.clear();
            m_seenStamp = info.lastModified();
            m_seenSize = info.size();
        }
        m_lastSaveError = failure;
    }
    if (lockFd >= 0)
        ::close(lockFd);
    // At the first launch the folder may not have existed when watching was set up; lockFile has
    // made it by now.
    if (written && m_watcher && m_watcher->directories().isEmpty())
        m_watcher->addPath(info.absolutePath());
    // Signals wait until the mutex and this save's own file lock are released, since a listener
    // may well write a setting itself.
    for (const QString& k : outside)
        Q_EMIT changed(k);
    if (!written)
        Q_EMIT saveFailed(failure);
}

bool SettingsStore::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QVariant SettingsStore::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

QStringList SettingsStore::keys() const
{
    QMutexLocker lock(&m_mutex);
    return m_values.keys();
}

bool SettingsStore::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // A stored number counts as true unless it is zero. Text isn't interpreted: "true" gives the
    // fallback.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return v.toDouble() != 0;
    return fallback;
}

qint64 SettingsStore::intValue(const QString& key, qint64 fallback) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    // The fraction is dropped toward zero: 2.9 reads as 2 and -2.9 as -2.
    if (v.typeId() == QMetaType::Double)
        return qint64(v.toDouble());
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    return fallback;
}

double SettingsStore::doubleValue(const QString& key, double fallback) const
{
    const QVariant v = value(key);
    // Integers widen to double here, but a stored Boolean gives the fallback, unlike in intValue.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong)
        return v.toDouble();
    return fallback;
}

QString SettingsStore::stringValue(const QString& key, const QString& fallback) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return fallback;
}

QVariantList SettingsStore::listValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList{};
}

QVariantMap SettingsStore::mapValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap{};
}

// Brings a value to the type decode would give it, for example int 5 to qint64 5. Without this,
// the type check in mergeFromDisk would report a change after every reload of an untouched value.
static QVariant normalised(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QVariant::fromValue<qint64>(v.toLongLong());
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QStringList: {
        QVariantList l;
        for (const QString& s : v.toStringList())
            l.append(s);
        return l;
    }
    default:
        // Round-trip through the encoding so what is held matches what a reload reads.
        return SettingsStore::decode(SettingsStore::encode(v));
    }
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    // Setting an invalid value is the same as removing the key.
    if (!value.isValid()) {
        remove(key);
        return;
    }
    const QVariant v = normalised(value);
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_values.find(key);
        // An equal value of the same type causes no write and no signal; changing 1 to 1.0 does
        // both.
        if (it != m_values.end() && it->typeId() == v.typeId() && *it == v)
            return;
        m_values.insert(key, v);
        m_dirty.insert(key);
    }
    // The signal below follows even when this fails, because the new value is held in memory
    // either way.
    save();
    Q_EMIT changed(QString(key)); // a copy: see remove()
}

void SettingsStore::remove(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        const bool had = m_values.remove(key) > 0;
        // An entry that couldn't be decoded is invisible to contains, but it can still be removed.
        // A key found in neither place causes no write.
        if (!had && !m_unreadable.contains(key))
            return;
        m_unreadable.remove(key);
        // Marks the removal itself, so that the merge in save drops the key instead of reading it
        // back from the file.
        m_dirty.insert(key);
    }
    save();
    // A copy: `key` may be the caller's own member, which one listener can change before the
    // next hears it (the banner forgets the broken key it just cleared).
    Q_EMIT changed(QString(key));
}
