// What a user may hand the section tools besides good media: empty and fake files, sound
// files where pictures are needed, and names that ffmpeg or a shell could misread.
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
#include <gtest/gtest.h>

using namespace SectionMedia;

namespace {

// Each test has its own queue and a fresh output folder, which lets a test list the whole folder
// and expect exact contents.
class OddInputs : public ::testing::Test {
protected:
    void SetUp() override { outDir = useFreshOutputFolder(); }

    // Every tool's job for the file: trims both ways, an audio edit, a GIF, a sheet, a frame.
    QList<JobPtr> allJobs(const QString& file)
    {
        AudioEditSettings edit;
        edit.normalize = true;
        edit.fadeIn = 0.5;
        // The order is part of the contract: the test of awkward names pairs these six jobs with a
        // list of file names by index. value(0) yields a null pointer if no sheet job was made,
        // where first() would need a non-empty list.
        return {TrimJob::make({.fast = true}, file, 0, 1), TrimJob::make({.fast = false, .hardware = false}, file, 0, 1),
                AudioEditorJob::make(edit, file, 0, 1), GifJob::make({.fps = 5, .width = 64}, file, 0, 1),
                ThumbnailsJob::makeSheets({}, {file}).value(0), ThumbnailsJob::makeFrame(file, 0.5)};
    }

    QString outDir;
    JobQueue queue;
};

} // namespace

TEST_F(OddInputs, UnreadableFilesFailEveryToolAndWriteNothing)
{
    const QString dir = TestSupport::freshDir("odd");
    // Written without content, so it is zero bytes long. The file gone.mov in the list below is
    // never created.
    TestSupport::writeFile(dir + "/empty.mov");
    TestSupport::writeFile(dir + "/notes.mov", "This is a shopping list, not a film.\n");

    // One sentence that names the file leads; what ffprobe said follows, apart from it.
    struct Expected {
        // An empty `raw` means that the message has to be the sentence alone.
        QString file, sentence, raw;
    };
    for (const Expected& e : {Expected {dir + "/empty.mov", "empty.mov is empty.", ""},
                              Expected {dir + "/notes.mov", "notes.mov isn't a video or audio file that FFmpeg can read.",
                                        "moov atom not found"},
                              Expected {dir + "/gone.mov", "gone.mov has been moved or deleted.", ""}}) {
        const QString& file = e.file;
        const QByteArray before = TestSupport::readFile(file);
        for (const JobPtr& job : allJobs(file)) {
            const Job::Status status = runToEnd(queue, job);
            // EXPECT and not ASSERT, so one tool with a wrong answer doesn't hide the results of
            // the others.
            EXPECT_EQ(status.kind, Job::Status::Kind::failed) << job->title().toStdString();
            // A contact sheet needs the length first, and says only that it couldn't read it.
            const bool sheet = job->title().startsWith("Contact sheet");
            // Applies to all three files: for gone.mov the sheet job says "Couldn't read the
            // duration of gone.mov." while the other tools say that it has been moved or deleted.
            const QString sentence
                = sheet ? "Couldn't read the duration of " + QFileInfo(file).fileName() + "." : e.sentence;
            EXPECT_EQ(status.message.section("\n\n", 0, 0), sentence) << job->title().toStdString();
            // No line break at all shows that nothing was added after the sentence. The sheet
            // belongs in this branch even for notes.mov, as its message leaves out what ffprobe
            // said.
            if (e.raw.isEmpty() || sheet)
                EXPECT_FALSE(status.message.contains("\n")) << status.message.toStdString();
            else
                EXPECT_TRUE(status.message.section("\n\n", 1).contains(e.raw)) << status.message.toStdString();
            EXPECT_FALSE(QFile::exists(job->output())) << job->title().toStdString();
        }
        EXPECT_EQ(TestSupport::readFile(file), before); // the source is untouched
    }
    // Goes further than the check of each output path: a temporary file left under another name
    // would be found here.
    EXPECT_TRUE(TestSupport::filesIn(outDir).isEmpty());
}

TEST_F(OddInputs, SoundFileInThePictureToolsSaysItHasNoVideo)
{
    const QString tone = paddedTone();
    const QList<JobPtr> jobs{GifJob::make({}, tone, 0, 1), ThumbnailsJob::makeSheets({}, {tone}).value(0),
                             ThumbnailsJob::makeFrame(tone, 0.5)};
    for (const JobPtr& job : jobs) {
        const Job::Status status = runToEnd(queue, job);
        EXPECT_EQ(status.kind, Job::Status::Kind::failed) << job->title().toStdString();
        // The whole message is compared, so the three tools have to use the same words.
        EXPECT_EQ(status.message, "padded tone.wav has no video.") << job->title().toStdString();
        EXPECT_FALSE(QFile::exists(job->output()));
    }
    // The sound tools take it.
    const JobPtr trim = TrimJob::make({.fast = true}, tone, 0.5, 2.5);
    EXPECT_EQ(runToEnd(queue, trim).kind, Job::Status::Kind::done);
    EXPECT_NEAR(TestSupport::probeDuration(trim->output()), 2.0, 0.05);
}

TEST_F(OddInputs, NamesWithQuotesPercentAccentsAndLeadingDashWork)
{
    // Unescaped, the name reads -it's "50%" Ünïcode;$(x).mp4. A shell would end the command at the
    // semicolon and run what stands in $(x), and the leading dash looks like an option.
    const QString file = TestSupport::freshDir("names") + QString::fromUtf8("/-it's \"50%\" Ünïcode;$(x).mp4");
    ASSERT_TRUE(QFile::copy(TestSupport::sampleClip(), file));
    const QString base = QFileInfo(file).completeBaseName();
    // Matches the order of allJobs. Both trims ask for the same name, so the second one gets "
    // (1)".
    const QStringList names{base + "-trimmed.mp4", base + "-trimmed (1).mp4", base + "-edited.mp3", base + ".gif",
                            base + "-sheet.jpg", base + "-frame.png"};
    // All six jobs are built before the first one runs, so the second trim has to avoid a name
    // whose file isn't finished yet.
    const QList<JobPtr> jobs = allJobs(file);
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const Job::Status status = runToEnd(queue, jobs[i]);
        EXPECT_EQ(status.kind, Job::Status::Kind::done) << jobs[i]->title().toStdString() << ": "
                                                        << status.message.toStdString();
        EXPECT_EQ(QFileInfo(jobs[i]->output()).fileName(), names[i]);
        // The right name alone isn't enough: an empty file under it would fail here.
        EXPECT_GT(QFileInfo(jobs[i]->output()).size(), 0) << names[i].toStdString();
    }
    // Exactly the reserved files, nothing beside them.
    QStringList expected = names;
    // The names stand in job order, which isn't alphabetical, and the two lists are compared
    // element by element.
    expected.sort();
    EXPECT_EQ(TestSupport::filesIn(outDir), expected);
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(OddInputs, SectionsWithNothingInThemFailInsteadOfLeavingStubs)
{
    // The picture stops after 1 s while the sound runs 3 s; then 1 s of silence.
    const QString clip = shortPictureClip();
    // The anullsrc source has no end of its own; "-t 1" makes it a file of one second.
    const QString silent = TestSupport::makeMedia(
        "silence.wav", {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "1", "-c:a", "pcm_s16le"});

    AudioEditSettings trim;
    trim.trimSilence = true;
    AudioEditSettings wav;
    wav.presetID = "wav";
    struct Case { JobPtr job; QString message; };
    // The GIF section from 1.5 to 2.5 s lies within the 3 s of sound but after the picture has
    // ended, so the range is valid for the file and still holds no frames. An empty message marks
    // the case that should succeed.
    const Case cases[] = {
        {GifJob::make({}, clip, 1.5, 2.5), "There are no frames in the chosen section of short picture.mp4."},
        {AudioEditorJob::make(trim, silent, 0, 1),
         "The chosen section of silence.wav is silent, so nothing is left once silence is trimmed."},
        {AudioEditorJob::make(wav, silent, 0, 1), QString()}, // plain silence is still a sound file
    };
    for (const Case& c : cases) {
        const Job::Status status = runToEnd(queue, c.job);
        if (c.message.isEmpty()) {
            EXPECT_EQ(status.kind, Job::Status::Kind::done) << status.message.toStdString();
            EXPECT_NEAR(TestSupport::probeDuration(c.job->output()), 1.0, 0.05);
            continue;
        }
        EXPECT_EQ(status.kind, Job::Status::Kind::failed) << c.job->title().toStdString();
        EXPECT_EQ(status.message, c.message);
        EXPECT_FALSE(QFile::exists(c.job->output())) << c.job->title().toStdString();
    }
}

TEST_F(OddInputs, APercentPatternNameIsReadAsItselfNotItsNeighbour)
{
    // "shot %d.jpg" is red; the neighbours a pattern reader would take ("shot 1.jpg" …) are blue.
    const QString dir = TestSupport::freshDir("pattern");
    // Uses EXPECT because ASSERT can't be used in a function that returns a value. The path is
    // returned even if saving failed.
    const auto picture = [&](const QString& name, Qt::GlobalColor colour) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(dir + "/" + name, "JPG", 95));
        return dir + "/" + name;
    };
    const QString shot = picture("shot %d.jpg", Qt::red);
    // Numbers 1 to 5 form an unbroken run, which FFmpeg's image sequence reader would pick up,
    // since by default it looks for a first number from 0 to 4.
    for (int n = 1; n <= 5; ++n)
        picture(QString("shot %1.jpg").arg(n), Qt::blue);

    for (const JobPtr& job : {TrimJob::make({.fast = false, .hardware = false}, shot, 0, 1), ThumbnailsJob::makeFrame(shot, 0)}) {
        // make can return a null pointer, and the steps below use the job without another check.
        ASSERT_TRUE(job);
        const Job::Status status = runToEnd(queue, job);
        ASSERT_EQ(status.kind, Job::Status::Kind::done) << job->title().toStdString() << ": " << status.message.toStdString();
        // The trim writes a video, so its first frame has to be decoded; the frame job writes a
        // picture that can be read directly.
        const std::optional<int> red = job->output().endsWith(".mp4") ? redOfFirstFrame(job->output()) : redOfImage(job->output());
        ASSERT_TRUE(red) << job->title().toStdString();
        // Pure red is 255 and pure blue has no red. The limit of 180 allows for losses from JPEG
        // and video encoding and still tells the two apart.
        EXPECT_GT(*red, 180) << job->title().toStdString();
    }
    // One still photo makes no animation (the neighbours would have made a blue one).
    const JobPtr gif = GifJob::make({.fps = 5, .width = 64}, shot, 0, 1);
    // Compares the whole status, so both the failed kind and the message have to match.
    EXPECT_EQ(runToEnd(queue, gif), Job::Status::failed("There are no frames in the chosen section of shot %d.jpg."));
    EXPECT_FALSE(QFile::exists(gif->output()));
}
