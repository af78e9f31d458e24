#pragma once
#include "Engine/core/ToolError.h"

#include <functional>
// Small helpers shared by the engine tests.
#include "Engine/core/SettingsStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <unistd.h>

namespace EngineTest {

// Sets a key of the shared settings for the life of the guard.
class ScopedSetting {
public:
    ScopedSetting(const QString& key, const QVariant& value)
        : m_key(key)
    {
        SettingsStore::shared().setValue(key, value);
    }
    ~ScopedSetting() { SettingsStore::shared().remove(m_key); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    QString m_key;
};

// Writes an executable shell script named `name` in a fresh folder and returns its path.
inline QString writeScript(const QString& body, const QString& name = QStringLiteral("ffmpeg"))
{
    const QString path = TestSupport::freshDir(QStringLiteral("fake")) + QLatin1Char('/') + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write("#!/bin/sh\n");
        f.write(body.toUtf8());
        f.write("\n");
        f.close();
    }
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    return path;
}

// Child processes of this test program whose command name is `name` (zombies included).
inline int childProcessesNamed(const QString& name)
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const qint64 self = ::getpid();
    for (const QString& e : entries) {
        bool ok = false;
        e.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/") + e + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close < 0)
            continue;
        const QString comm = line.mid(open + 1, close - open - 1);
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
        if (rest.size() > 1 && rest.at(1).toLongLong() == self && comm == name)
            ++count;
    }
    return count;
}

// The text a failing call shows the user, or "<no error>".
inline QString errorText(const std::function<void()>& body)
{
    try {
        body();
    } catch (...) {
        return describeError(std::current_exception());
    }
    return QStringLiteral("<no error>");
}

} // namespace EngineTest
