#include "EngineTestUtil.h"

#include "Engine/core/GlobalKeys.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/ffmpeg/EncoderSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// A stand-in ffmpeg that lists the given encoders and counts how often it was asked.
void writeFakeFFmpeg(const QString& path, const QStringList& encoders)
{
    QByteArray script = "#!/bin/sh\necho asked >>\"$0.asked\"\ncat <<'LIST'\nEncoders:\n ------\n";
    for (const QString& name : encoders)
        script += " V....D " + name.toUtf8() + "  the encoder " + name.toUtf8() + "\n";
    script += "LIST\n";
    TestSupport::writeFile(path, script);
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeUser);
}

int timesAsked(const QString& path)
{
    return int(TestSupport::readFile(path + ".asked").count('\n'));
}

// Points "ffmpegPath" at a binary for the test's lifetime, with an empty cache folder of its own.
struct CustomFFmpeg {
    explicit CustomFFmpeg(const QString& path)
        : setting(GlobalKeys::ffmpegPath, path)
    {
        const QString cache = TestSupport::freshDir("cache");
        qputenv("XDG_CACHE_HOME", cache.toUtf8());
        cacheFile = cache + "/Tarvel/encoders.json";
    }
    ~CustomFFmpeg() { qputenv("XDG_CACHE_HOME", saved); }
    QByteArray saved = qgetenv("XDG_CACHE_HOME");
    EngineTest::ScopedSetting setting;
    QString cacheFile;
};

// What a fresh launch learns: a new EncoderSupport, refreshed once.
std::optional<QSet<QString>> launch()
{
    EncoderSupport support;
    support.refresh();
    return support.encoders();
}

} // namespace

// A launch asks an ffmpeg for its encoders only when that binary is new or changed: the
// same path, size and time are taken from the cache file.
TEST(EncoderCache, AChangedBinaryIsAskedAgainAnUnchangedOneIsNot)
{
    struct Case {
        const char* change;
        std::function<void(const QString& path)> apply;
        bool askedAgain;
        QSet<QString> encoders;
    };
    const QList<Case> cases = {
        {"nothing", [](const QString&) {}, false, {"libx264", "aac"}},
        {"new contents",
         [](const QString& p) {
             writeFakeFFmpeg(p, {"libx264", "aac", "libopus"});
         },
         true,
         {"libx264", "aac", "libopus"}},
        {"same size, new time",
         [](const QString& p) {
             writeFakeFFmpeg(p, {"libx265", "aac"}); // as long as the first list
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
         },
         true,
         {"libx265", "aac"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        const QString path = TestSupport::freshDir("fakeffmpeg") + "/ffmpeg";
        writeFakeFFmpeg(path, {"libx264", "aac"});
        const CustomFFmpeg custom(path);

        EXPECT_EQ(launch(), (QSet<QString> {"libx264", "aac"}));
        EXPECT_EQ(timesAsked(path), 1);
        EXPECT_TRUE(QFileInfo::exists(custom.cacheFile));

        c.apply(path);
        const int before = timesAsked(path);
        EXPECT_EQ(launch(), c.encoders);
        EXPECT_EQ(timesAsked(path) - before, c.askedAgain ? 1 : 0);
        // Whatever was learnt last is what the next launch takes, without asking.
        const int settled = timesAsked(path);
        EXPECT_EQ(launch(), c.encoders);
        EXPECT_EQ(timesAsked(path), settled);
    }
}

// Each binary keeps its own list: switching to another ffmpeg asks it, switching back doesn't.
TEST(EncoderCache, EachBinaryIsRememberedOnItsOwn)
{
    const QString first = TestSupport::freshDir("firstffmpeg") + "/ffmpeg";
    const QString second = TestSupport::freshDir("secondffmpeg") + "/ffmpeg";
    writeFakeFFmpeg(first, {"libx264"});
    writeFakeFFmpeg(second, {"libx264", "libvpx-vp9"});
    const CustomFFmpeg custom(first);
    EXPECT_EQ(launch(), QSet<QString> {"libx264"});
    SettingsStore::shared().setValue(GlobalKeys::ffmpegPath, second);
    EXPECT_EQ(launch(), (QSet<QString> {"libx264", "libvpx-vp9"}));
    SettingsStore::shared().setValue(GlobalKeys::ffmpegPath, first);
    EXPECT_EQ(launch(), QSet<QString> {"libx264"});
    EXPECT_EQ(timesAsked(first), 1);
    EXPECT_EQ(timesAsked(second), 1);
}

// A cache that can't be read is no worse than none: the binary is asked.
TEST(EncoderCache, AnUnreadableCacheMeansAsking)
{
    const QString path = TestSupport::freshDir("fakeffmpeg") + "/ffmpeg";
    writeFakeFFmpeg(path, {"aac"});
    const CustomFFmpeg custom(path);
    QDir().mkpath(QFileInfo(custom.cacheFile).absolutePath());
    TestSupport::writeFile(custom.cacheFile, "not json at all");
    EXPECT_EQ(launch(), QSet<QString> {"aac"});
    EXPECT_EQ(timesAsked(path), 1);
    EXPECT_EQ(launch(), QSet<QString> {"aac"});
    EXPECT_EQ(timesAsked(path), 1);
}
