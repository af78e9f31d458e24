// The section tools' jobs run through the queue with the real ffmpeg on generated media.
#include "Engine/core/AppSettings.h"
#include "Engine/jobs/AudioEditorJob.h"
#include "Engine/jobs/GifJob.h"
#include "Engine/core/JobQueue.h"
#include "Engine/jobs/ThumbnailsJob.h"
#include "Engine/jobs/TrimJob.h"
#include "SectionMedia.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <cmath>
#include <gtest/gtest.h>

using namespace SectionMedia;
using TestSupport::probeDuration;
using TestSupport::probeEntry;

namespace {

// Uses EXPECT, so a failed job is reported with its message and the test carries on to its other
// checks.
void expectDone(const Job::Status& status)
{
    EXPECT_EQ(status.kind, Job::Status::Kind::done) << status.message.toStdString();
}

// Each test gets its own queue and an empty output folder, so a file left by another test can't
// change the names expected here. The aliases are all this one class; they only give the tests
// separate suite names to report and filter by.
class SectionMediaTest : public ::testing::Test {
protected:
    void SetUp() override { useFreshOutputFolder(); }
    JobQueue queue;
};
using TrimMedia = SectionMediaTest;
using AudioEditorMedia = SectionMediaTest;
using GifMedia = SectionMediaTest;
using ThumbnailsMedia = SectionMediaTest;

} // namespace

TEST_F(TrimMedia, ReencodedCutLastsTheSelectionAndStartsOnIt)
{
    const JobPtr job = TrimJob::make({.fast = false, .hardware = false}, colourClip(), 1.5, 4.0);
    expectDone(runToEnd(queue, job));
    EXPECT_TRUE(job->output().endsWith("colour clip-trimmed.mp4"));
    EXPECT_NEAR(probeDuration(job->output()), 2.5, 0.05);
    EXPECT_EQ(probeEntry(job->output(), "stream=codec_name", "v:0"), "h264");
    const auto red = redOfFirstFrame(job->output());
    ASSERT_TRUE(red);
    // A start at 1.5 s means a red of about 60. The 0.12 s allowed is close to 5 levels of red,
    // enough for colour rounding in the encoder, yet far from the 20 levels that a start on the
    // keyframe at 1.0 s would be off by.
    EXPECT_NEAR(timeOfRed(*red), 1.5, 0.12);
    EXPECT_DOUBLE_EQ(job->progress(), 1.0);
}

// A fast cut that can't start where asked says where it really starts; one that can, or a
// re-encoded cut, or a sound file, says nothing more than "Done".
TEST_F(TrimMedia, FastCutSaysWhereItReallyStarts)
{
    struct Case {
        bool fast;
        QString file;
        double start, end;
        QString note;
    };
    const Case cases[] = {
        {true, colourClip(), 1.5, 4.0,
         "Starts at 00:00:01.00, the last keyframe before 00:00:01.50 (turn off Fast cut for an exact start)."},
        {true, colourClip(), 3.7, 5.0,
         "Starts at 00:00:03.00, the last keyframe before 00:00:03.70 (turn off Fast cut for an exact start)."},
        {true, colourClip(), 2.0, 4.0, ""}, // on a keyframe
        {false, colourClip(), 1.5, 4.0, ""},
        {true, paddedTone(), 1.5, 2.5, ""},
    };
    for (const Case& c : cases) {
        const JobPtr job = TrimJob::make({.fast = c.fast, .hardware = false}, c.file, c.start, c.end);
        const Job::Status status = runToEnd(queue, job);
        // Names the case in the failures below, since all of them share the same lines. The ASSERT
        // after it ends the whole test, so later cases don't run once one job has failed.
        SCOPED_TRACE(job->title().toStdString());
        ASSERT_EQ(status.kind, Job::Status::Kind::done);
        EXPECT_EQ(status.message, c.note);
        // Keyframes fall on whole seconds, so floor(start) is where the copy really begins: for
        // 3.7 to 5.0 the file lasts 5.0 - 3 = 2.0 s, not the 1.3 s selected.
        if (!c.note.isEmpty()) // the file does hold the earlier start the note names
            EXPECT_NEAR(probeDuration(job->output()), c.end - std::floor(c.start), 0.1);
    }
    // There is no note when the keyframe is unknown, nor when it lies only 0.5 ms before the time
    // asked for, as 4.9995 does before 5.0.
    EXPECT_EQ(TrimJob::startNote(5.0, std::nullopt), "");
    EXPECT_EQ(TrimJob::startNote(5.0, 4.9995), "");
}

TEST_F(TrimMedia, FastCutCopiesFromTheKeyframeAtOrBeforeTheSelection)
{
    const JobPtr job = TrimJob::make({.fast = true}, colourClip(), 1.5, 4.0);
    expectDone(runToEnd(queue, job));
    EXPECT_TRUE(job->output().endsWith("colour clip-trimmed.mp4"));
    // Stream copy: the source's own codecs, both streams kept.
    EXPECT_EQ(probeEntry(job->output(), "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(probeEntry(job->output(), "stream=codec_name", "a:0"), "aac");
    const auto red = redOfFirstFrame(job->output());
    ASSERT_TRUE(red);
    EXPECT_LE(timeOfRed(*red), 1.5 + 0.05); // keyframes every second: starts at 1.0
    // Only a lower bound: the copy must hold the 2.5 s asked for, and starting at 1.0 it lasts
    // about 3 s.
    EXPECT_GE(probeDuration(job->output()), 2.5 - 0.05);
    // Copied, not re-encoded: the cut's packets are the source's from its last keyframe
    // at or before the selection, byte for byte in size.
    const QList<Packet> source = videoPackets(colourClip());
    const QList<Packet> cut = videoPackets(job->output());
    qsizetype from = -1;
    // The last match wins: the keyframes at 0 and 1.0 s both qualify, and from ends on the second.
    // The 1e-6 absorbs rounding in a time that was printed and parsed again.
    for (qsizetype i = 0; i < source.size(); ++i)
        if (source[i].key && source[i].time <= 1.5 + 1e-6)
            from = i;
    ASSERT_GE(from, 0);
    EXPECT_DOUBLE_EQ(source[from].time, 1.0);
    // Thirty packets are one second, a full keyframe interval. The check also guards the indexing
    // below; on the source side the highest index is 30 + 29 = 59, well within a 6 s clip at 30
    // fps.
    ASSERT_GE(cut.size(), 30);
    EXPECT_TRUE(cut[0].key);
    for (qsizetype i = 0; i < 30; ++i)
        EXPECT_EQ(cut[i].size, source[from + i].size) << i;
}

TEST_F(TrimMedia, CoverArtDoesNotShiftOrBreakTheCut)
{
    // The cover is a video stream holding a single picture, marked attached_pic. The cut at 8 s
    // lies far behind that picture, so a job that took its timing from the cover would show it in
    // the length or in the start time of the sound.
    const QString song = TestSupport::makeMedia(
        "song with cover.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=12:sample_rate=48000", "-f", "lavfi",
                                "-i", "color=red:s=64x64:d=1", "-map", "0", "-map", "1", "-frames:v", "1", "-c:a", "aac",
                                "-c:v", "mjpeg", "-disposition:v", "attached_pic"});
    for (bool fast : {true, false}) {
        const JobPtr job = TrimJob::make({.fast = fast, .hardware = false}, song, 8, 10);
        expectDone(runToEnd(queue, job));
        EXPECT_NEAR(probeDuration(job->output()), 2.0, 0.05) << fast;
        // The sound has to start at about 0: the section's timestamps are moved back, not left at
        // 8 s.
        EXPECT_NEAR(probeEntry(job->output(), "stream=start_time", "a:0").toDouble(), 0.0, 0.05) << fast;
        EXPECT_EQ(probeEntry(job->output(), "stream=codec_name", "a:0"), "aac");
    }
}

TEST_F(AudioEditorMedia, EditsChangeTheSoundAsAsked)
{
    const QString tone = paddedTone();
    // Takes the settings by value, so forcing WAV here doesn't change the caller's copy. WAV adds
    // no codec loss to the levels measured afterwards. The name is checked only by its beginning,
    // because repeated exports of one source into the same folder get numbered names.
    auto run = [&](AudioEditSettings s, double start, double end) {
        s.presetID = "wav";
        const JobPtr job = AudioEditorJob::make(s, tone, start, end);
        expectDone(runToEnd(queue, job));
        EXPECT_TRUE(QFileInfo(job->output()).fileName().startsWith("padded tone-edited"));
        return job->output();
    };

    // Section of the tone alone, untouched: the reference level.
    const QString plain = run({}, 0.5, 2.5);
    EXPECT_NEAR(probeDuration(plain), 2.0, 0.03);
    const Levels ref = levels(plain);
    // 1/8 halved is 1/16 of full scale, and 20·log10(1/16) is about -24.1 dB.
    EXPECT_NEAR(ref.maxDB, -24.0, 0.5); // lavfi's sine is at 1/8 scale, halved


    AudioEditSettings quieter;
    quieter.volumeDB = -6;
    EXPECT_NEAR(levels(run(quieter, 0.5, 2.5)).meanDB, ref.meanDB - 6, 0.5);

    AudioEditSettings fades;
    fades.fadeIn = 1;
    fades.fadeOut = 1;
    const QString faded = run(fades, 0.5, 2.5);
    // A linear 1 s fade, for example, has reached a tenth of full level after 0.1 s, which is 20
    // dB down and clears the 15 dB asked for.
    EXPECT_LT(levels(faded, 0, 0.1).maxDB, ref.maxDB - 15);   // starts near silence
    EXPECT_LT(levels(faded, 1.9, 0.1).maxDB, ref.maxDB - 15); // ends near silence
    EXPECT_NEAR(levels(faded, 0.95, 0.1).maxDB, ref.maxDB, 1.5); // full level where the fades meet

    // Loudness normalisation into every audio format, from a WAV and from a video's AAC track.
    for (const QString& format : {"wav", "m4a", "flac", "mp3"}) {
        for (const QString& source : {tone, TestSupport::sampleClip()}) {
            AudioEditSettings normal;
            normal.normalize = true;
            normal.presetID = format;
            // 0.5 to 1.9 s is sound throughout in paddedTone(), and its 1.4 s span several of the
            // 400 ms blocks from which integrated loudness is computed.
            const JobPtr job = AudioEditorJob::make(normal, source, 0.5, 1.9);
            expectDone(runToEnd(queue, job));
            const auto lufs = integratedLoudness(job->output());
            ASSERT_TRUE(lufs) << format.toStdString();
            EXPECT_NEAR(*lufs, -16, 1.5) << format.toStdString() << " " << source.toStdString();
            // Normalising must not turn mono into stereo or the reverse. The expected count is
            // read from the source itself, so the check holds for either one.
            EXPECT_EQ(probeEntry(job->output(), "stream=channels", "a:0"),
                      probeEntry(source, "stream=channels", "a:0"));
        }
    }

    // The whole 3 s file: silence at both ends goes, the 2 s tone stays.
    AudioEditSettings trimmed;
    trimmed.trimSilence = true;
    // The fade has to be timed on the shortened sound. Placed on the original 3 s it would run
    // from 2.5 to 3 s, inside the silence that is removed, and the tone would end at full level.
    trimmed.fadeOut = 0.5;
    const QString shortened = run(trimmed, 0, 3);
    EXPECT_NEAR(probeDuration(shortened), 2.0, 0.05);
    EXPECT_GT(levels(shortened, 0, 0.1).maxDB, ref.maxDB - 3);    // no silence left in front
    EXPECT_LT(levels(shortened, 1.95, 0.05).maxDB, ref.maxDB - 15); // the fade-out reaches the new end
}

TEST_F(AudioEditorMedia, FileWithoutSoundFailsWithoutRunningFFmpeg)
{
    const QString silent = TestSupport::makeMedia(
        "clip.mov", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-c:v", "mpeg4"});
    AudioEditSettings s;
    const JobPtr job = AudioEditorJob::make(s, silent, 0, 1);
    const Job::Status status = runToEnd(queue, job);
    EXPECT_EQ(status.kind, Job::Status::Kind::failed);
    EXPECT_EQ(status.message, "clip.mov has no audio.");
    // output() gives a path for a failed job too; nothing may have been left there.
    EXPECT_FALSE(QFile::exists(job->output()));
}

TEST_F(GifMedia, HasTheFrameRateWidthFrameCountAndLoops)
{
    // One second at 10 fps must give 10 frames, and a width of 160 from the 320x240 source gives a
    // height of 120.
    const JobPtr job = GifJob::make({.fps = 10, .width = 160}, TestSupport::sampleClip(), 0.5, 1.5);
    expectDone(runToEnd(queue, job));
    EXPECT_EQ(QFileInfo(job->output()).fileName(), "sample clip.gif");
    EXPECT_EQ(probeEntry(job->output(), "stream=codec_name"), "gif");
    EXPECT_EQ(probeEntry(job->output(), "stream=width"), "160");
    EXPECT_EQ(probeEntry(job->output(), "stream=height"), "120");
    EXPECT_EQ(probeEntry(job->output(), "stream=avg_frame_rate"), "10/1");
    QProcess count;
    // -count_frames makes ffprobe decode the file and count what it gets, instead of relying on a
    // number stored in it.
    count.start(TestSupport::systemFFprobe(), {"-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames",
                                               "-of", "default=nw=1:nk=1", job->output()});
    count.waitForFinished();
    EXPECT_EQ(count.readAllStandardOutput().trimmed(), "10");
    // The NETSCAPE2.0 application block with a repeat count of 0: loops for ever.
    QFile gif(job->output());
    ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
    const QByteArray bytes = gif.readAll();
    const qsizetype at = bytes.indexOf("NETSCAPE2.0");
    ASSERT_GE(at, 0);
    // The name is 11 bytes long, so at + 11 is the first byte behind it. The explicit length of 4
    // keeps the zero bytes, at the first of which a plain C string would end.
    EXPECT_EQ(bytes.mid(at + 11, 4), QByteArray("\x03\x01\x00\x00", 4));
}

TEST_F(ThumbnailsMedia, ContactSheetHasTheGridsPixelSize)
{
    struct Case { int columns, rows, tile; };
    for (const Case& c : {Case{4, 4, 320}, Case{3, 2, 240}, Case{2, 3, 480}}) {
        ThumbnailSettings s;
        s.columns = c.columns;
        s.rows = c.rows;
        s.tileWidth = c.tile;
        const QList<JobPtr> jobs = ThumbnailsJob::makeSheets(s, {TestSupport::sampleClip()});
        ASSERT_EQ(jobs.size(), 1);
        expectDone(runToEnd(queue, jobs[0]));
        EXPECT_TRUE(QFileInfo(jobs[0]->output()).fileName().startsWith("sample clip-sheet"));
        const QImage sheet(jobs[0]->output());
        ASSERT_FALSE(sheet.isNull());
        const int tileHeight = c.tile * 240 / 320; // 320x240 source
        // There are 6 pixels between tiles and 6 along each outer edge, hence the 12. Four columns
        // of 320 give 1280 + 18 + 12 = 1310, and four rows of 240 give 960 + 18 + 12 = 990.
        EXPECT_EQ(sheet.width(), c.columns * c.tile + (c.columns - 1) * 6 + 12) << c.columns << "x" << c.rows;
        EXPECT_EQ(sheet.height(), c.rows * tileHeight + (c.rows - 1) * 6 + 12) << c.columns << "x" << c.rows;
        // The last tile holds a frame, not the black background.
        const QColor corner = sheet.pixelColor(sheet.width() - 6 - c.tile / 2, sheet.height() - 6 - tileHeight / 2);
        // The pixel is the middle of the bottom right tile: 6 pixels of margin and half a tile in
        // from each edge. A grid that ran out of frames would leave it black, with a sum near 0.
        EXPECT_GT(corner.red() + corner.green() + corner.blue(), 30);
    }
}

TEST_F(ThumbnailsMedia, SingleFrameIsTheFrameAtTheTimeAsked)
{
    // The case at 100 s has to land on the last frame, which at 30 fps starts at 179 / 30 = 5.967
    // s and has a red of about 239.
    struct Case { double at; double expected; };
    // Past the end: kept on the last frame instead of writing nothing.
    for (const Case& c : {Case{2.0, 2.0}, Case{4.5, 4.5}, Case{0, 0}, Case{100, 5.967}}) {
        const JobPtr job = ThumbnailsJob::makeFrame(colourClip(), c.at);
        expectDone(runToEnd(queue, job));
        EXPECT_TRUE(QFileInfo(job->output()).fileName().startsWith("colour clip-frame"));
        const auto red = redOfImage(job->output());
        ASSERT_TRUE(red) << c.at;
        EXPECT_NEAR(timeOfRed(*red), c.expected, 0.15) << c.at;
    }
}

TEST_F(ThumbnailsMedia, NoFrameWrittenFailsTheJob)
{
    // The picture stops after 1 s while the sound runs 3 s: there is no frame at 2.5 s.
    const QString shortVideo = shortPictureClip();
    // Unlike the 100 s case above, 2.5 s lies within the file's length, so keeping the time inside
    // the duration doesn't lead to a frame. The job has to notice that no picture was written.
    const JobPtr job = ThumbnailsJob::makeFrame(shortVideo, 2.5);
    const Job::Status status = runToEnd(queue, job);
    EXPECT_EQ(status.kind, Job::Status::Kind::failed);
    EXPECT_EQ(status.message, "Couldn't find a frame at 00:00:02.50 in short picture.mp4.");
}

TEST_F(ThumbnailsMedia, ImageNamesWithPercentAreWrittenLiterally)
{
    // ffmpeg's image writer takes %d in an output name as a place for the picture's number, so
    // "50%done" passed on unchanged would come out as "501one".
    const QString source = TestSupport::freshDir("pct") + "/50%done.mov";
    ASSERT_TRUE(QFile::copy(TestSupport::sampleClip(), source));
    const JobPtr frame = ThumbnailsJob::makeFrame(source, 1);
    const QList<JobPtr> sheets = ThumbnailsJob::makeSheets({}, {source});
    const JobPtr gif = GifJob::make({.fps = 5, .width = 64}, source, 0, 0.5);
    expectDone(runToEnd(queue, frame));
    expectDone(runToEnd(queue, sheets.value(0)));
    expectDone(runToEnd(queue, gif));
    EXPECT_EQ(QFileInfo(gif->output()).fileName(), "50%done.gif");
    EXPECT_TRUE(QFileInfo(gif->output()).size() > 0);
    EXPECT_EQ(QFileInfo(frame->output()).fileName(), "50%done-frame.png");
    EXPECT_EQ(QFileInfo(sheets.value(0)->output()).fileName(), "50%done-sheet.jpg");
    EXPECT_FALSE(QImage(frame->output()).isNull());
    EXPECT_FALSE(QImage(sheets.value(0)->output()).isNull());
    // Nothing else appeared beside them (e.g. "501one-frame.png").
    const QStringList strays = QDir(AppSettings::outputDirectory()).entryList({"50*"}, QDir::Files);
    // The three are the frame, the sheet and the GIF. The pattern also catches a wrongly expanded
    // name, since that begins with 50 as well.
    EXPECT_EQ(strays.size(), 3) << strays.join(", ").toStdString();
}
