#include "ImageTestSupport.h"
#include "TestSupport.h"

#include "Engine/core/AppSettings.h"
#include "Engine/image/ImageTools.h"
#include "Engine/core/JobQueue.h"
#include "Engine/image/PhotoWatermark.h"
#include "Engine/core/SettingsStore.h"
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

} // namespace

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
        { "huge.png", "Couldn't decode huge.png.", "Couldn't decode huge.png." },
        { "big.png", "Couldn't decode big.png.", "Couldn't decode big.png." },
        { "huge.jpg", "Couldn't decode huge.jpg.", "Couldn't decode huge.jpg." },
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
