/*
 * Checks scene detection from the inside out: reading ffmpeg's score output, choosing cuts from
 * the scores, turning cuts into scenes, and then whole passes over real clips. The first three
 * steps are pure functions and are tested with tables of small inputs. The passes through cutTimes
 * start ffmpeg, so those tests also check that its temporary score file and its process are gone
 * after success, failure and a stop. SceneAnalysis::run is tested last, for its error messages,
 * frame rate and finished scene list.
 */
#include "SceneMedia.h"

#include "Engine/analysis/SceneAnalysis.h"
#include "Engine/analysis/SceneDetector.h"
#include "Engine/core/ToolError.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Spaces the values a tenth of a second apart, so the value at index 15 has the time 1.5 s and
// expected cuts can be read off as index / 10.
SceneDetector::Scores scores(const QList<double>& values)
{
    SceneDetector::Scores s;
    for (qsizetype i = 0; i < values.size(); ++i) {
        s.times << double(i) / 10;
        s.scores << values[i];
    }
    return s;
}

QString scoreFile(const QList<QPair<QString, QString>>& frames)
{
    QString text;
    for (const auto& [time, score] : frames)
        text += "frame:0    pts:0       pts_time:" + time + "\nlavfi.scene_score=" + score + "\n";
    return text;
}

// A TMPDIR for the length of a test.
struct TemporaryFolder {
    QString path;
    // This initializer runs before the constructor's body, so it still sees the old value of
    // TMPDIR.
    QByteArray before = qgetenv("TMPDIR");
    explicit TemporaryFolder(const QString& name)
        : path(TestSupport::freshDir("tmp") + "/" + name)
    {
        QDir().mkpath(path);
        // The environment belongs to the whole process and is inherited by the ffmpeg children
        // started while this object lives.
        qputenv("TMPDIR", QFile::encodeName(path));
    }
    ~TemporaryFolder() { qputenv("TMPDIR", before); }
};

} // namespace

TEST(SceneDetector, ReadsTimeAndScorePairsAndSkipsWhatDoesNotPair)
{
    const QString text = "lavfi.scene_score=0.9\n" // before any time: ignored
                         "frame:0 pts:0 pts_time:0\n"
                         "lavfi.scene_score=0.000000\n"
                         "lavfi.scene_score=0.5\n" // a second score for one time: ignored
                         "\n"
                         "frame:1 pts:1 pts_time:\t0.04 \n"
                         "lavfi.scene_score=oops\n" // unreadable: the time stays pending
                         "lavfi.scene_score= 0.25\t\n"
                         "frame:2 pts:2 pts_time:N/A\n" // unreadable time clears the pending one
                         "lavfi.scene_score=0.7\n"
                         "frame:3 pts:3 pts_time:0.12\n"
                         "frame:4 pts:4 pts_time:0.16\n" // a newer time replaces the pending one
                         "other text lavfi.scene_score=0.125 trailing\n"
                         "frame:5 pts:5 pts_time:inf\n"
                         "lavfi.scene_score=0.3\n";
    // Two pairs survive. The 0.16 s entry is still pending when "inf" arrives; had that not
    // cleared it, the 0.3 that follows would have been paired with 0.16.
    const SceneDetector::Scores s = SceneDetector::readScores(text);
    EXPECT_EQ(s.times, (QList<double> {0, 0.04}));
    EXPECT_EQ(s.scores, (QList<double> {0, 0.25}));
    // "0.125 trailing" is not a number.
    EXPECT_TRUE(SceneDetector::readScores("").times.isEmpty());
}

// A score at or above the threshold is a cut. A weaker one can still be a cut if it stands out
// from its surroundings: the expected bars fit 0.1 plus ten times the local median, so a median of
// 0 asks for 0.1, 0.01 asks for 0.2 and 0.05 asks for 0.6.
TEST(SceneDetector, ChoosesCutsByThresholdAndLocalMedian)
{
    struct Case {
        const char* name;
        QList<double> scores;
        double threshold;
        QList<double> cuts; // times (index / 10)
    };
    const QList<double> calm(30, 0.0);
    // Takes the list by value, so calm stays all zeros for the cases that follow. One changed
    // value among 30 leaves the median where it was.
    auto with = [](QList<double> s, qsizetype i, double v) {
        s[i] = v;
        return s;
    };
    const Case cases[] = {
        {"one pair is never a cut", {0.9}, 0.3, {}},
        {"frame 0 is never a cut", {0.9, 0.0, 0.0}, 0.3, {}},
        {"a score at the threshold is a cut", {0, 0.3, 0}, 0.3, {0.1}},
        {"no neighbourhood: bar 0.1 reached", {0, 0.1, 0}, 0.15, {0.1}},
        {"no neighbourhood: bar 0.1 missed", {0, 0.09, 0}, 0.15, {}},
        {"below a third of the threshold", {0, 0.04, 0}, 0.15, {}},
        {"calm footage: 0.1 is a cut", with(calm, 15, 0.1), 0.3, {1.5}},
        {"calm footage: 0.09 is not", with(calm, 15, 0.09), 0.3, {}},
        {"busy footage: a median of 0.05 raises the bar to 0.6", with(QList<double>(30, 0.05), 15, 0.25), 0.3, {}},
        {"exactly the bar passes", with(QList<double>(30, 0.01), 15, 0.2), 0.3, {1.5}},
        {"not-a-number never cuts", with(calm, 15, std::nan("")), 0.3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<double> cuts = SceneDetector::chooseCuts(scores(c.scores), c.threshold);
        // The sizes have to match before the loop indexes both lists.
        ASSERT_EQ(cuts.size(), c.cuts.size());
        for (qsizetype i = 0; i < cuts.size(); ++i)
            EXPECT_NEAR(cuts[i], c.cuts[i], 1e-9);
    }
}

TEST(SceneDetector, ScenesMergeCutsCloserThanTheMinimum)
{
    struct Case {
        const char* name;
        QList<double> cuts;
        double duration, minimum;
        QList<QPair<double, double>> scenes;
    };
    // In the first case the cuts are sorted to 1, 1.5 and 5, and 1.5 is dropped for being 0.5
    // after 1. In the last, 1.6 is dropped and 2.1 is then measured from 1, not from 1.6: 1.1 is
    // enough, where 0.5 would not have been. A distance of exactly the minimum counts as enough.
    const Case cases[] = {
        {"unsorted, one too close", {5, 1, 1.5}, 10, 1, {{0, 1}, {1, 5}, {5, 10}}},
        {"no cuts", {}, 10, 1, {{0, 10}}},
        {"exactly the minimum after the last and before the end", {1, 9}, 10, 1, {{0, 1}, {1, 9}, {9, 10}}},
        {"too near the end", {9.5}, 10, 1, {{0, 10}}},
        {"shorter than the minimum", {0.4}, 0.8, 1, {{0, 0.8}}},
        {"a rejected cut does not move the last boundary", {1, 1.6, 2.1}, 10, 1, {{0, 1}, {1, 2.1}, {2.1, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<DetectedScene> scenes = SceneDetector::scenes(c.cuts, c.duration, c.minimum);
        ASSERT_EQ(scenes.size(), c.scenes.size());
        for (qsizetype i = 0; i < scenes.size(); ++i) {
            // Scenes are numbered from 1, in order of time and without gaps for dropped cuts.
            EXPECT_EQ(scenes[i], (DetectedScene {i + 1, c.scenes[i].first, c.scenes[i].second}));
        }
    }
    // Two scenes with the same number and start but another end must differ, both when compared
    // and when hashed.
    EXPECT_NE((DetectedScene {1, 0, 2}), (DetectedScene {1, 0, 2.5}));
    EXPECT_NE(qHash(DetectedScene {1, 0, 2}), qHash(DetectedScene {1, 0, 2.5}));
}

TEST(SceneDetector, FindsEveryCutWithinOneFrame)
{
    const QList<double> cuts = SceneDetector::cutTimes(SceneMedia::threeShots(), 0.3, 6.0, {});
    // The lambda joins the times that were found, so a wrong count is reported along with the cuts
    // themselves.
    ASSERT_EQ(cuts.size(), 2) << QStringList([&] {
                                     QStringList l;
                                     for (double c : cuts)
                                         l << QString::number(c);
                                     return l;
                                 }())
                                     .join(",")
                                     .toStdString();
    EXPECT_NEAR(cuts[0], 2.0, 1 / SceneMedia::fps);
    EXPECT_NEAR(cuts[1], 4.0, 1 / SceneMedia::fps);
    EXPECT_TRUE(SceneDetector::cutTimes(SceneMedia::steadyShot(), 0.3, 6.0, {}).isEmpty());
}

TEST(SceneDetector, FindsAWeakCutInCalmFootageThroughTheMedian)
{
    const QString clip = SceneMedia::calmStep();
    // The step scores well under the threshold, so only the median test can find it.
    const TestSupport::ProcessOutput out = TestSupport::runFFmpeg(
        {"-v", "error", "-i", clip, "-vf", "scale=320:-2,select='gte(scene,0)',metadata=print:file=-", "-f", "null", "-"});
    // The command above lets every frame through, since a scene score is never below 0, and prints
    // the scores to standard output, in the format that readScores takes.
    const SceneDetector::Scores s = SceneDetector::readScores(QString::fromUtf8(out.standardOutput));
    ASSERT_FALSE(s.scores.isEmpty());
    const double strongest = *std::max_element(s.scores.begin(), s.scores.end());
    // Guards the premise of the test: at 0.3 or more the plain threshold would find the cut, and
    // below 0.1 even perfectly calm surroundings would not.
    EXPECT_LT(strongest, 0.3);
    EXPECT_GE(strongest, 0.1);

    const QList<double> cuts = SceneDetector::cutTimes(clip, 0.3, 4.0, {});
    ASSERT_EQ(cuts.size(), 1);
    EXPECT_NEAR(cuts[0], 2.0, 1 / SceneMedia::fps);
}

TEST(SceneDetector, ScoreFileSurvivesAnAwkwardTemporaryFolderAndIsRemoved)
{
    // These characters separate or quote parts of an ffmpeg filter description, so a path that is
    // put into one without escaping would break it.
    const TemporaryFolder tmp("odd: a,b'c\\d [x];y");
    QList<double> progress;
    const QList<double> cuts = SceneDetector::cutTimes(SceneMedia::threeShots(), 0.3, 6.0, [&](double f) { progress << f; });
    EXPECT_EQ(cuts.size(), 2);
    // An empty folder after the pass means that the score file has been deleted.
    EXPECT_EQ(TestSupport::filesIn(tmp.path), QStringList());
    EXPECT_FALSE(progress.isEmpty());

    // A failed pass removes it too (and says what ffmpeg said).
    const QString bad = TestSupport::writeFile(TestSupport::freshDir() + "/not a video.mp4", "hello");
    EXPECT_FALSE(TestSupport::toolErrorOf([&] { SceneDetector::cutTimes(bad, 0.3, 1.0, {}); }).isEmpty());
    EXPECT_EQ(TestSupport::filesIn(tmp.path), QStringList());
}

TEST(SceneDetector, StoppingThePassEndsFFmpegAndRemovesTheScoreFile)
{
    const QString clip = SceneMedia::longClip();
    const TemporaryFolder tmp("stop");
    std::stop_source stop;
    // Set on the pass's thread and read on the test's, hence atomic.
    std::atomic<bool> started {false};
    std::atomic<int> outcome {0}; // 1 cancelled, 2 other
    // An exception that leaves a thread's function ends the whole program, so all of them are
    // caught here. The early return keeps a cancelled pass at 1; a normal finish and any other
    // error both end at 2.
    std::thread pass([&] {
        try {
            SceneDetector::cutTimes(
                clip, 0.3, 60.0, [&](double) { started = true; }, stop.get_token());
        } catch (const CancelledError&) {
            outcome = 1;
            return;
        } catch (...) { }
        outcome = 2;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return started.load(); }, 60000));
    EXPECT_EQ(SceneMedia::runningFFmpegChildren(), 1);
    stop.request_stop();
    // After the join cutTimes has returned, so the outcome is final and the process and file
    // checks need no waiting.
    pass.join();
    EXPECT_EQ(outcome.load(), 1);
    EXPECT_EQ(SceneMedia::runningFFmpegChildren(), 0);
    EXPECT_EQ(TestSupport::filesIn(tmp.path), QStringList());
}

TEST(SceneAnalysis, BadInputsGetAClearMessage)
{
    const QString dir = TestSupport::freshDir("bad");
    struct Case {
        QString path;
        QString message;
    };
    const Case cases[] = {
        {TestSupport::sampleTone(), "sample tone.wav has no video."},
        {TestSupport::writeFile(dir + "/empty.mp4"), "empty.mp4 is empty."},
        {TestSupport::writeFile(dir + "/notes.txt", "not a video at all\n"), "Couldn't read notes.txt as a video."},
    };
    // The user reads these texts as they are, so they are compared whole, with the file named
    // without its folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(TestSupport::toolErrorOf([&] { SceneAnalysis::run(c.path, 0.3, 1.0, {}); }), c.message);
    }
}

TEST(SceneAnalysis, ReadsTheFrameRate)
{
    // A rate that can't be used, such as 0/0 or none at all, falls back to 30, so later sums with
    // the length of a frame never divide by zero.
    EXPECT_EQ(SceneAnalysis::frameRateOf(QString("0/0")), 30);
    EXPECT_EQ(SceneAnalysis::frameRateOf(QString("25")), 25);
    EXPECT_NEAR(SceneAnalysis::frameRateOf(QString("24000/1001")), 23.976, 0.001);
    EXPECT_EQ(SceneAnalysis::frameRateOf(std::nullopt), 30);
    const SceneAnalysis a = SceneAnalysis::run(SceneMedia::threeShots(), 0.3, 1.0, {});
    EXPECT_EQ(a.frameRate, 25);
    ASSERT_EQ(a.scenes.size(), 3);
    EXPECT_EQ(a.scenes.first().start, 0);
    // The last scene ends where the file does, and a container's duration may differ slightly from
    // the nominal 6 s.
    EXPECT_NEAR(a.scenes.last().end, 6.0, 0.05);
}
