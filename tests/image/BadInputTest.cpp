#include "ImageTestSupport.h"
#include "TestSupport.h"

#include "Engine/core/AppSettings.h"
#include "Engine/image/ImageTools.h"
#include "Engine/core/JobQueue.h"
#include "Engine/image/PhotoWatermark.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "Engine/jobs/WatermarkJob.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace ImageTest;

namespace {

using TestSupport::filesIn;
using TestSupport::readFile;
using TestSupport::writeFile;

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real small PNG whose header then claims `side` × `side` pixels (CRC kept valid).
QString pngClaiming(const QString& path, quint32 side)
{
    makePicture(path, { 16, 16 });
    QByteArray bytes = readFile(path);
    const int ihdr = int(bytes.indexOf("IHDR"));
    EXPECT_GT(ihdr, 0);
    qToBigEndian(side, bytes.data() + ihdr + 4);
    qToBigEndian(side, bytes.data() + ihdr + 8);
    qToBigEndian(crc32(bytes.mid(ihdr, 4 + 13)), bytes.data() + ihdr + 17);
    return writeFile(path, bytes);
}

// A real small JPEG whose frame header then claims `side` × `side` pixels.
QString jpegClaiming(const QString& path, quint16 side)
{
    makePicture(path, { 16, 16 });
    QByteArray bytes = readFile(path);
    const int sof = int(bytes.indexOf(QByteArray("\xFF\xC0", 2)));
    EXPECT_GT(sof, 0);
    qToBigEndian(side, bytes.data() + sof + 5);
    qToBigEndian(side, bytes.data() + sof + 7);
    return writeFile(path, bytes);
}

QString tooBig(const QString& name, int side)
{
    return "Couldn't decode " + name + ": at " + QString::number(side) + QString::fromUtf8(" \u00D7 ")
        + QString::number(side) + " pixels it is larger than the 200-megapixel limit.";
}

// The most memory this process has held since the last reset (kB).
qint64 peakKilobytes(const char* field = "VmHWM:")
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

// A tiny JPEG whose header claims 22000 × 22000 pixels: refused at once, before a pixel is
// decoded, by a watermark job and by a conversion to GIF.
TEST(BadInput, APhotoBombIsRefusedFastWithLittleMemory)
{
    const QString out = TestSupport::useFreshOutputFolder("bomb-out");
    const QString bomb = jpegClaiming(TestSupport::freshDir("bomb") + "/bomb.jpg", 22000);
    ASSERT_LT(QFileInfo(bomb).size(), 1024);
    // Start the peak afresh ("5" resets the high-water mark).
    QFile reset("/proc/self/clear_refs");
    const bool canMeasure = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
    reset.close();
    const qint64 before = peakKilobytes("VmRSS:");

    WatermarkJob::Settings s;
    s.hardware = false;
    const QList<JobPtr> jobs = WatermarkJob::batch(s, { bomb });
    ASSERT_EQ(jobs.size(), 1);
    JobQueue queue;
    QElapsedTimer timer;
    timer.start();
    queue.append(jobs);
    queue.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.isRunning(); }, 30000));
    EXPECT_EQ(jobs[0]->status(), Job::Status::failed(tooBig("bomb.jpg", 22000)));
    EXPECT_EQ(TestSupport::toolErrorOf([&] { ImageTools::convert(bomb, out + "/bomb.gif", ImageFormat::gif, 0, 1.0); }),
              tooBig("bomb.jpg", 22000));
    EXPECT_LT(timer.elapsed(), 1000);
    if (canMeasure)
        EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "kB above the resident size before";
    EXPECT_TRUE(filesIn(out).isEmpty());
}

// Cancelling a photo job between its stages writes nothing.
TEST(BadInput, ACancelledPhotoJobWritesNothing)
{
    const QString out = TestSupport::freshDir("stop-out");
    const QString photo = makePicture(TestSupport::freshDir("stop") + "/p.jpg", { 640, 480 });
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(PhotoWatermark::apply(PhotoWatermark::Mark::makeText("x", 0.05), photo, out + "/w.jpg",
                                       WatermarkPosition::bottomRight, 0.8, stop.get_token()),
                 CancelledError);
    EXPECT_THROW(ImageTools::convert(photo, out + "/c.png", ImageFormat::png, 0, 1.0, stop.get_token()), CancelledError);
    EXPECT_TRUE(filesIn(out).isEmpty());
}

// What a user might drop: each gives a plain message fast, the source is untouched and
// nothing is left in the output folder.
TEST(BadInput, PhotosThatAreNotPhotos)
{
    const QString dir = TestSupport::freshDir("bad-in");
    const QString out = TestSupport::freshDir("bad-out");
    writeFile(dir + "/empty.jpg");
    writeFile(dir + "/notes.jpg", "Dear diary, today I renamed a text file.\n");
    writeFile(dir + "/notes.heic", "ftypheic, but only in words\n");
    pngClaiming(dir + "/huge.png", 60000);
    pngClaiming(dir + "/big.png", 20000); // under the decoder's memory limit, data far too short
    jpegClaiming(dir + "/huge.jpg", 65000);
    QDir(dir).mkdir("folder.jpg");

    struct Case {
        QString name;
        QString convertError; // ImageTools::convert
        QString stampError;   // PhotoWatermark::apply
    };
    const QList<Case> cases {
        { "empty.jpg", "Couldn't decode empty.jpg.", "Couldn't read empty.jpg." },
        { "notes.jpg", "Couldn't decode notes.jpg.", "Couldn't read notes.jpg." },
        { "notes.heic", "Couldn't decode notes.heic.", "Couldn't read notes.heic." },
        { "huge.png", tooBig("huge.png", 60000), tooBig("huge.png", 60000) },
        { "big.png", tooBig("big.png", 20000), tooBig("big.png", 20000) },
        { "huge.jpg", tooBig("huge.jpg", 65000), tooBig("huge.jpg", 65000) },
        { "folder.jpg", "Couldn't read folder.jpg.", "Couldn't read folder.jpg." },
    };
    for (const Case& c : cases) {
        const QString source = dir + "/" + c.name;
        const QByteArray before = readFile(source);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(TestSupport::toolErrorOf([&] { ImageTools::convert(source, out + "/c.png", ImageFormat::png, 0, 1.0); }),
                  c.convertError);
        EXPECT_EQ(TestSupport::toolErrorOf([&] { ImageTools::convert(source, out + "/s.jpg", ImageFormat::jpeg, 200, 0.8); }),
                  c.convertError);
        EXPECT_EQ(TestSupport::toolErrorOf([&] {
                      PhotoWatermark::apply(PhotoWatermark::Mark::makeText("x", 0.05), source, out + "/w.jpg",
                                            WatermarkPosition::bottomRight, 0.8);
                  }),
                  c.stampError);
        EXPECT_LT(timer.elapsed(), 3000) << c.name.toStdString();
        EXPECT_EQ(readFile(source), before) << c.name.toStdString();
        EXPECT_TRUE(filesIn(out).isEmpty()) << c.name.toStdString();
    }
}

// A logo that is a folder, empty or not a picture: photo jobs and video jobs say so.
TEST(BadInput, LogosThatAreNotPictures)
{
    const QString out = TestSupport::useFreshOutputFolder("badlogo-out");
    const QString dir = TestSupport::freshDir("badlogo-in");
    QDir(dir).mkdir("logo folder.png");
    writeFile(dir + "/empty logo.png");
    const QString photo = makePicture(dir + "/p.jpg", { 64, 48 });

    for (const QString& logo : { QStringLiteral("logo folder.png"), QStringLiteral("empty logo.png") }) {
        WatermarkJob::Settings s;
        s.hardware = false;
        s.kind = WatermarkJob::Kind::logo;
        s.logoPath = dir + "/" + logo;
        ASSERT_TRUE(s.isReady()); // something is there, so the button is on
        const QList<JobPtr> jobs = WatermarkJob::batch(s, { photo, TestSupport::sampleClip() });
        ASSERT_EQ(jobs.size(), 2);
        JobQueue queue;
        queue.append(jobs);
        queue.start();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !queue.hasPending() && !queue.isRunning(); }, 30000));
        EXPECT_EQ(jobs[0]->status().message, "Couldn't read the logo image.");
        const QString videoError = logo == "logo folder.png" ? "Couldn't read " + logo + "." : "Couldn't decode " + logo + ".";
        EXPECT_EQ(jobs[1]->status().message, videoError);
    }
    EXPECT_TRUE(filesIn(out).isEmpty());
}

// An output name close to the file system's limit still gets written (its temporary
// name stays short).
TEST(BadInput, OutputNameNearTheLengthLimit)
{
    const QString dir = TestSupport::freshDir("longname");
    const QString source = makePicture(dir + "/p.png", { 20, 10 });
    const QString out = dir + "/" + QString(250, QChar('n')) + ".jpg";
    ASSERT_NO_THROW(ImageTools::convert(source, out, ImageFormat::jpeg, 0, 0.9));
    EXPECT_EQ(load(out).size(), QSize(20, 10));
    EXPECT_EQ(filesIn(dir).size(), 2);
}
