// A set-up run that fails part-way (here: the disk holding the models fills up) leaves the
// installed model whole: the face detector still loads it and finds a face.
#include "ReframeFixtures.h"

#include "Engine/analysis/Reframer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Three levels above the test source folder. run() makes it the working directory, so relative
// paths such as scripts/models.sh resolve against it.
const QString repo = QStringLiteral(TARVEL_TEST_SOURCE_DIR "/../../..");

// Runs a program to its end and returns its exit code, or -1 if it doesn't start, crashes or takes
// longer than two minutes. The output holds stdout and stderr together, and is left untouched when
// the wait fails.
int run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), QByteArray* output = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(repo);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(120000))
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST(ModelInstall, AFailedInstallLeavesTheOldModelLoadable)
{
    REQUIRE_MODELS();
    if (::geteuid() != 0)
        GTEST_SKIP() << "filling a disk on purpose needs a tmpfs, and mounting one needs root";
    const QString installed = *ModelFiles::locate(Reframer::faceModelFile);
    const QByteArray old = TestSupport::readFile(installed);
    ASSERT_FALSE(old.isEmpty());

    // The models folder on a disk with room for the old model and a little more.
    const QString dest = TestSupport::freshDir("Models");
    // A tmpfs hands out whole pages, so the model's size is rounded up to the next 4096 bytes
    // before 64 KiB are added: 10,000 bytes would give 12,288 + 65,536 = 77,824.
    const qint64 size = (old.size() / 4096 + 1) * 4096 + 64 * 1024;
    ASSERT_EQ(run("mount", {"-t", "tmpfs", "-o", QString("size=%1").arg(size), "tmpfs", dest}), 0);
    // Unmounts however the test ends, since a failed ASSERT returns early. It is created only
    // after the mount succeeded, and -l detaches the folder even while a file in it is open.
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute("umount", {"-l", path}); }
    } unmount {dest};
    TestSupport::writeFile(dest + "/" + Reframer::faceModelFile, old);

    // A cache whose finished face model is newer and larger than the room left.
    const QString cache = TestSupport::freshDir("modelCache");
    // Gives each recipe a folder named after it plus the first 16 hex digits of a hash over its
    // script and the Python files, so the names follow the current contents of models/.
    for (const QString& recipe : QDir(repo + "/models").entryList({"*.sh"}, QDir::Files, QDir::Name)) {
        QByteArray stamp;
        ASSERT_EQ(run("bash", {"-c", "cat models/" + recipe + " models/*.py 2>/dev/null | sha256sum | cut -c1-16"},
                      QProcessEnvironment::systemEnvironment(), &stamp),
                  0);
        const QString built
            = cache + "/built/" + QFileInfo(recipe).completeBaseName() + "-" + QString::fromUtf8(stamp).trimmed();
        ASSERT_TRUE(QDir().mkpath(built));
        TestSupport::writeFile(built + "/.ok");
        // The extra 256 KiB make this copy larger than the whole disk, which holds the old model
        // plus at most 68 KiB, so it couldn't fit even if the old model were deleted first.
        if (recipe == "blazeface.sh")
            TestSupport::writeFile(built + "/" + Reframer::faceModelFile, old + QByteArray(256 * 1024, '\0'));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVEL_MODEL_CACHE", cache);
    QByteArray log;
    EXPECT_NE(run("bash", {"scripts/models.sh", dest}, env, &log), 0) << log.toStdString();

    EXPECT_EQ(TestSupport::readFile(dest + "/" + Reframer::faceModelFile), old);
    const QByteArray saved = qgetenv("TARVEL_MODELS_DIR");
    qputenv("TARVEL_MODELS_DIR", dest.toUtf8());
    QImage photo = QImage(ReframeFixtures::face()).convertToFormat(QImage::Format_BGR888);
    QString error;
    bool found = false;
    // The exception is kept as text so that the variable is restored before the checks; if it
    // escaped, later tests would look for models in the unmounted folder.
    try {
        found = Reframer::subject(photo, false).has_value();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    qputenv("TARVEL_MODELS_DIR", saved);
    EXPECT_EQ(error, QString());
    EXPECT_TRUE(found);
}
