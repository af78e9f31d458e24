#include "Engine/capture/RecordingFile.h"
#include "Engine/capture/ScreenRecorder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A recording as ffmpeg writes one: fragments of a quarter second, the index with the first,
// every track kept at its place on the inputs' clock. The picture begins `pictureAt` seconds
// in and lasts two; the sound begins at once and lasts 2.5 seconds.
QString fragmentedMovie(const QString& name, double pictureAt)
{
    return TestSupport::makeMedia(
        name, {"-itsoffset", QString::number(pictureAt), "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=2",
               "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2.5", "-copyts", "-map", "0:v", "-map",
               "1:a", "-c:v", "libx264", "-preset",
               "ultrafast", "-c:a", "aac", "-movflags", "+frag_keyframe+empty_moov+default_base_moof+delay_moov",
               "-frag_duration", "250000", "-f", "mov"});
}

// The first `bytes` of a file, as a recording cut off there.
QString cutOff(const QString& path, qint64 bytes)
{
    QFile in(path);
    in.open(QIODevice::ReadOnly);
    return TestSupport::writeFile(TestSupport::freshDir("cut") + "/cut.mov", in.read(bytes));
}

} // namespace

TEST(RecordingFile, ReadsEachTracksPlaceAndHowFarItIsWritten)
{
    const QString movie = fragmentedMovie("late picture.mov", 0.5);
    RecordingFile file(movie);
    ASSERT_TRUE(file.update());
    ASSERT_EQ(file.tracks().size(), 2);
    ASSERT_TRUE(file.pictureStart());
    EXPECT_NEAR(*file.pictureStart(), 0.5, 0.002);
    for (const RecordingFile::Track& track : file.tracks()) {
        ASSERT_TRUE(track.end);
        if (track.picture) {
            EXPECT_NEAR(track.start, 0.5, 0.002);
            EXPECT_NEAR(*track.end, 2.5, 0.04);
        } else {
            EXPECT_NEAR(track.start, 0, 0.002);
            EXPECT_NEAR(*track.end, 2.5, 0.03);
        }
    }
    ASSERT_TRUE(file.writtenThrough());
    EXPECT_NEAR(*file.writtenThrough(), 2.5, 0.04);
    EXPECT_TRUE(file.holdsPictures());
    EXPECT_TRUE(ScreenRecorder::holdsPictures(movie));
    // Where ffprobe puts them.
    EXPECT_NEAR(TestSupport::probeEntry(movie, "stream=start_time", "v:0").toDouble(), 0.5, 0.002);
}

// Read while it grows, as during a recording: each look reads only what was added, a box
// still being written waits for the next look, and the reach grows to the end.
TEST(RecordingFile, FollowsAFileAsItIsWritten)
{
    const QString movie = fragmentedMovie("growing.mov", 0.2);
    const QByteArray whole = TestSupport::readFile(movie);
    const QString growing = TestSupport::freshDir("grow") + "/growing.mov";
    QFile out(growing);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    RecordingFile file(growing);
    double reached = 0;
    bool sawPictureStart = false;
    for (qsizetype at = 0; at < whole.size(); at += 997) {
        out.write(whole.mid(at, 997));
        out.flush();
        ASSERT_TRUE(file.update());
        if (file.pictureStart()) {
            EXPECT_NEAR(*file.pictureStart(), 0.2, 0.002);
            sawPictureStart = true;
        }
        if (const std::optional<double> through = file.writtenThrough()) {
            EXPECT_GE(*through, reached);
            reached = *through;
        }
    }
    EXPECT_TRUE(sawPictureStart);
    EXPECT_NEAR(reached, 2.2, 0.04);
    EXPECT_TRUE(file.holdsPictures());
}

// What a crash leaves: only whole fragments count, and files that are no movie are said so.
TEST(RecordingFile, CutOffFilesAndOtherFiles)
{
    const QString movie = fragmentedMovie("to cut.mov", 0);
    const QByteArray whole = TestSupport::readFile(movie);
    // Cut inside the first fragment's data: its header is read, but no whole fragment holds pictures.
    const qsizetype firstData = whole.indexOf("mdat");
    ASSERT_GT(firstData, 0);
    RecordingFile early(cutOff(movie, firstData + 100));
    EXPECT_TRUE(early.update());
    EXPECT_FALSE(early.holdsPictures());
    EXPECT_FALSE(ScreenRecorder::holdsPictures(cutOff(movie, firstData + 100)));
    // Half of it: whole fragments up to the cut.
    RecordingFile half(cutOff(movie, whole.size() / 2));
    EXPECT_TRUE(half.update());
    EXPECT_TRUE(half.holdsPictures());
    ASSERT_TRUE(half.writtenThrough());
    EXPECT_GT(*half.writtenThrough(), 0.2);
    EXPECT_LT(*half.writtenThrough(), 2.0);

    RecordingFile text(TestSupport::writeFile(TestSupport::freshDir("text") + "/notes.mov", "just some words, not a movie"));
    EXPECT_FALSE(text.update());
    EXPECT_FALSE(text.holdsPictures());
    RecordingFile missing(TestSupport::scratchDir() + "/no such file.mov");
    EXPECT_FALSE(missing.update());
    EXPECT_TRUE(missing.tracks().isEmpty());
}

// The finished recording runs from the first picture to the stop, both tracks from 0; where
// the grabber fell behind at the end, the last picture stays up to the stop.
TEST(RecordingFile, FinishingCutsFromTheFirstPictureToTheStop)
{
    struct Case {
        const char* name;
        QStringList pictureFilter; // frames the grabber missed
        std::optional<double> stop; // on the recording's timeline
        double length;
    };
    const Case cases[] = {
        {"stopped.mov", {}, 2.0, 1.5},
        {"to its end.mov", {}, std::nullopt, 2.0},
        // Pictures only up to 1.5 s (0.5 in, one second long), the stop at 2.3.
        {"thinned.mov", {"-vf", "select=lt(t\\,1.0)", "-fps_mode", "vfr"}, 2.3, 1.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = TestSupport::makeMedia(
            c.name, QStringList {"-itsoffset", "0.5", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=2",
                                 "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2.5", "-copyts",
                                 "-map", "0:v", "-map", "1:a"}
                + c.pictureFilter
                + QStringList {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-movflags",
                               "+frag_keyframe+empty_moov+default_base_moof+delay_moov", "-frag_duration", "250000",
                               "-f", "mov"});
        const QString dir = TestSupport::freshDir("finish");
        const QString recording = dir + "/.recording.mov";
        ASSERT_TRUE(QFile::copy(source, recording));
        ASSERT_TRUE(ScreenRecorder::finishRecording(recording, dir + "/Screen Recording.mov", c.stop, {}));
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList {".recording.mov"});
        // Copied, the sound is cut at whole packets (21 ms each): it may begin up to two before
        // the first picture, and end up to one after the stop.
        const double picture = TestSupport::probeEntry(recording, "stream=start_time", "v:0").toDouble();
        EXPECT_GE(picture, 0);
        EXPECT_LT(picture, 0.045);
        EXPECT_NEAR(TestSupport::probeEntry(recording, "stream=start_time", "a:0").toDouble(), 0, 0.002);
        EXPECT_NEAR(TestSupport::probeEntry(recording, "stream=duration", "v:0").toDouble(), c.length, 0.04);
        EXPECT_NEAR(TestSupport::probeEntry(recording, "stream=duration", "a:0").toDouble(), picture + c.length, 0.025);
    }
}
