/*
 * Exercises finding the external tools, running them, and turning their output into progress
 * values, error text or exceptions. Most FFmpegRun tests write a small shell script, point the
 * ffmpegPath setting at it and call FFmpeg::run, which puts output, exit status and timing in the
 * test's hands. The setting object has to stay in scope until the run is over. LineReader and
 * LogBuffer are fed bytes directly, without a process.
 */
#include "EngineTestUtil.h"

#include "BuildInfo.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/process/LineReader.h"
#include "Engine/process/LogBuffer.h"
#include "Engine/process/Shell.h"
#include "Engine/core/ToolError.h"
#include "Engine/process/Tools.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <gtest/gtest.h>
#include <thread>

using EngineTest::ScopedSetting;
using EngineTest::writeScript;

using EngineTest::errorText;

namespace {

// Collects the progress values of one run. The callback keeps a pointer to this object, so the
// object must outlive the run. Appending takes the lock; the tests read the values only after the
// run has returned.
struct Reports {
    QMutex lock;
    QList<double> values;
    std::function<void(double)> callback()
    {
        return [this](double v) {
            QMutexLocker l(&lock);
            values << v;
        };
    }
};

} // namespace

TEST(Tools, CustomPathIsTrimmedAndFfprobeIsLookedForBesideIt)
{
    const QString fake = writeScript("exit 0");
    ScopedSetting path("ffmpegPath", QStringLiteral(" \t") + fake + QStringLiteral("  "));

    auto ffmpeg = Tools::locate("ffmpeg");
    ASSERT_TRUE(ffmpeg);
    EXPECT_EQ(ffmpeg->url, fake);
    EXPECT_EQ(ffmpeg->source, Tools::Source::custom);

    // No ffprobe beside it: the bundled copy.
    auto probe = Tools::locate("ffprobe");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->source, Tools::Source::bundled);
    EXPECT_EQ(probe->url, Tools::helpersDirectory() + "/ffprobe");

    // The same lookup changes from bundled to custom once an executable ffprobe lies beside the
    // custom ffmpeg, so the earlier answer must not be remembered.
    const QString sibling = QFileInfo(fake).absolutePath() + "/ffprobe";
    QFile::copy(fake, sibling);
    QFile::setPermissions(sibling, QFile::ReadOwner | QFile::ExeOwner);
    probe = Tools::locate("ffprobe");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->url, sibling);
    EXPECT_EQ(probe->source, Tools::Source::custom);
}

TEST(Tools, BundledCopiesAreFoundWithoutSettings)
{
    for (const char* name : {"ffmpeg", "ffprobe"}) {
        auto located = Tools::locate(name);
        ASSERT_TRUE(located) << name;
        EXPECT_EQ(located->source, Tools::Source::bundled);
    }
    EXPECT_FALSE(Tools::locate("no-such-tool"));
}

TEST(Tools, AMissingCustomPathNeverFallsBackAndRunSaysWhatIsMissing)
{
    ScopedSetting path("ffmpegPath", "/nonexistent/ffmpeg");
    EXPECT_FALSE(Tools::locate("ffmpeg"));
    const QString text = errorText([] { FFmpeg::run({"-version"}, std::nullopt, {}); });
    EXPECT_TRUE(text.startsWith("ffmpeg wasn't found. Tarvel's built-in FFmpeg is missing or damaged. "
                                "Please reinstall Tarvel from "))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(".")) << text.toStdString();

    // A folder or a non-executable file isn't a program either.
    ScopedSetting folder("ffmpegPath", TestSupport::scratchDir());
    EXPECT_FALSE(Tools::locate("ffmpeg"));
}

TEST(ToolError, DescriptionsAreTheUsersText)
{
    const QString site = QString::fromUtf8(BuildInfo::downloadSite);
    // With an empty site the expected sentence would end in "from ." and could still match, so
    // that is ruled out first.
    ASSERT_FALSE(site.isEmpty());
    struct Case {
        ToolError error;
        QString text;
    };
    // An empty failure text gets a stock sentence; any other text is passed on as it is, line
    // breaks included.
    const QList<Case> cases = {
        {ToolError::missing("ffprobe"),
         "ffprobe wasn't found. Tarvel's built-in FFmpeg is missing or damaged. Please reinstall Tarvel from " + site + "."},
        {ToolError::failed(""), "ffmpeg failed."},
        {ToolError::failed("line one\nline two"), "line one\nline two"},
        {ToolError::message("Couldn't read the duration of clip.mov."), "Couldn't read the duration of clip.mov."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.text);
        EXPECT_EQ(describeError(std::make_exception_ptr(c.error)), c.text);
    }
}

TEST(LineReader, KeepsTheUnfinishedLineForTheNextChunk)
{
    LineReader r;
    EXPECT_TRUE(r.feed("frame=1\nout_ti").size() == 1);
    // The held "out_ti" is joined with "me_us=5000" into one line. The blank line is returned as
    // an empty string, and "progress=end" waits for its newline.
    const QStringList lines = r.feed("me_us=5000\n\nprogress=end");
    EXPECT_EQ(lines, QStringList({"out_time_us=5000", ""}));
    EXPECT_EQ(r.feed("\n"), QStringList({"progress=end"}));
}

TEST(LogBuffer, StaysBoundedAndKeepsTheLastNonEmptyLines)
{
    LogBuffer log;
    EXPECT_EQ(log.tail(), "");
    for (int i = 0; i < 40; ++i)
        log.append(i % 3 == 0 ? QByteArray("\n") : QByteArray("line ") + QByteArray::number(i) + "\n");
    // Every third line is blank, the last one (39) included. Blank lines don't use up places in
    // the tail: the six lines shown reach back to 31.
    EXPECT_EQ(log.tail(), "line 31\nline 32\nline 34\nline 35\nline 37\nline 38");

    LogBuffer big;
    for (int i = 0; i < 1000; ++i) {
        big.append(QByteArray(99, 'x') + "\n");
        // The loop adds 100,000 bytes, about three times the limit. Checking after each append
        // shows that the buffer never exceeds it, not even between two trims.
        ASSERT_LE(big.data().size(), 32768);
    }
    big.append("the end\n");
    EXPECT_TRUE(big.tail().endsWith("\nthe end"));
}

TEST(FFmpegRun, ProgressFollowsOutTimeLines)
{
    // One value is split across two writes: "50" and, after a pause, "00000" make 5,000,000
    // microseconds, which is 0.5 of ten seconds. "N/A" is skipped, and 12 seconds of 10 are held
    // to 1.0.
    const QString fake = writeScript(
        "printf 'frame=1\\nout_time_us=N/A\\nout_time_us=0\\n'\n"
        "printf 'out_time_us=50'; sleep 0.05; printf '00000\\nout_time_us=12000000\\nprogress=end\\n'\n");
    ScopedSetting path("ffmpegPath", fake);

    Reports tenSeconds;
    FFmpeg::run({"-i", "x"}, 10.0, tenSeconds.callback());
    EXPECT_EQ(tenSeconds.values, QList<double>({0.0, 0.5, 1.0}));

    // Without a duration, or with one of 0, there is no fraction to work out, so the callback
    // isn't called at all.
    for (std::optional<double> d : {std::optional<double>(), std::optional<double>(0.0)}) {
        Reports none;
        FFmpeg::run({"-i", "x"}, d, none.callback());
        EXPECT_TRUE(none.values.isEmpty());
    }
}

TEST(FFmpegRun, ArgumentsStartWithTheFixedPrefixAndStdinIsEmpty)
{
    const QString out = TestSupport::freshDir("args") + "/args.txt";
    // Each argument goes on its own line, which shows that "in put.mov" arrives in one piece. wc
    // reads stdin to its end and would wait forever on an open one. The failing exit status is
    // what brings its count back, as the error text.
    const QString fake = writeScript(
        QString("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\nprintf 'stdin=%s\\n' \"$(wc -c)\" >&2\nexit 3")
            .arg(out));
    ScopedSetting path("ffmpegPath", fake);
    const QString text = errorText([] { FFmpeg::run({"-i", "in put.mov", "out.mp4"}, std::nullopt, {}); });
    EXPECT_EQ(text, "stdin=0");
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The whitelist isn't part of fixedPrefix(): run puts it directly before -i, because ffmpeg
    // applies such options to the input that follows them.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts),
              FFmpeg::fixedPrefix() + QStringList({"-protocol_whitelist", "file", "-i", "in put.mov", "out.mp4"}));
    EXPECT_EQ(FFmpeg::fixedPrefix(), QStringList({"-hide_banner", "-nostdin", "-y", "-nostats", "-progress", "pipe:1"}));
}

TEST(FFmpegRun, FailureTextIsTheTailOfTheErrorOutput)
{
    struct Case {
        const char* script;
        QString expected;
    };
    const Case cases[] = {
        {"i=1; while [ $i -le 40 ]; do if [ $((i % 4)) -eq 0 ]; then echo >&2; else echo \"err $i\" >&2; fi; "
         "i=$((i+1)); done; exit 1",
         "err 33\nerr 34\nerr 35\nerr 37\nerr 38\nerr 39"},
        // 100000+ bytes of output: the text still comes from its end.
        {"head -c 100000 /dev/zero | tr '\\0' 'y' >&2; printf '\\nlast words\\n' >&2; exit 1",
         QString()},
        {"exit 1", "ffmpeg failed."},
    };
    for (const Case& c : cases) {
        ScopedSetting path("ffmpegPath", writeScript(c.script));
        const QString text = errorText([] { FFmpeg::run({}, std::nullopt, {}); });
        // A null string, unlike an empty one, marks the case whose long first line is cut at a
        // point the table doesn't spell out. Only its end and the size limit are checked.
        if (c.expected.isNull()) {
            EXPECT_TRUE(text.endsWith("\nlast words"));
            EXPECT_LE(text.size(), 32768);
        } else {
            EXPECT_EQ(text, c.expected);
        }
    }
}

TEST(FFmpegRun, ACrashIsAFailureNotACancel)
{
    // The script sends the signal to its own shell. The sleep is reached only if that fails to end
    // it.
    ScopedSetting path("ffmpegPath", writeScript("echo 'decoding went wrong' >&2\nkill -SEGV $$\nsleep 5"));
    bool cancelled = false;
    QString text;
    // CancelledError is caught by itself, since describeError would turn it into text like any
    // other error and hide the difference this test is about.
    try {
        FFmpeg::run({}, std::nullopt, {});
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (...) {
        text = describeError(std::current_exception());
    }
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(text, "ffmpeg stopped unexpectedly (signal 11).\ndecoding went wrong");
}

TEST(FFmpegRun, AStopRequestBeforeTheCallStartsNothing)
{
    const QString marker = TestSupport::freshDir("marker") + "/started";
    ScopedSetting path("ffmpegPath", writeScript(QString("touch '%1'").arg(marker)));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(FFmpeg::run({}, std::nullopt, {}, stop.get_token()), CancelledError);
    // The exception alone wouldn't tell whether the script ran first; the missing marker does.
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(FFmpegRun, AStopRequestEndsAStubbornProcessToo)
{
    // Ignores SIGTERM, so only the SIGKILL after the grace period ends it.
    ScopedSetting path("ffmpegPath", writeScript("trap '' TERM\nwhile :; do sleep 0.1; done"));
    std::stop_source stop;
    // run blocks the calling thread, so the request has to come from another one.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    QElapsedTimer t;
    t.start();
    // EXPECT and not ASSERT: a failed ASSERT would return before join(), and destroying a thread
    // that is still joinable ends the whole program.
    EXPECT_THROW(FFmpeg::run({}, std::nullopt, {}, stop.get_token()), CancelledError);
    stopper.join();
    EXPECT_LT(t.elapsed(), 6000); // the 2 s grace period, with room for a busy machine
    EXPECT_EQ(EngineTest::childProcessesNamed("ffmpeg"), 0);
}

// The file passes the lookup because it is executable, and fails only when started. Its bytes are
// written as two literals because the E after \x7f is a hex digit and would be read as part of the
// escape.
TEST(FFmpegRun, LaunchErrorsAreThrownUnchanged)
{
    // Executable bit set, but not a program the kernel can start.
    const QString path = TestSupport::writeFile(TestSupport::freshDir("bad") + "/ffmpeg", QByteArray("\x7f" "ELF garbage"));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    ScopedSetting setting("ffmpegPath", path);
    EXPECT_THROW(FFmpeg::run({}, std::nullopt, {}), std::system_error);
}

TEST(Shell, CaptureReturnsOutputAndNamesTheProgramOnFailure)
{
    const auto ffprobe = Tools::locate("ffprobe");
    ASSERT_TRUE(ffprobe);
    const QString text = TestSupport::writeFile(TestSupport::freshDir("txt") + "/notes.txt", "just some words\n");
    const QString error = errorText([&] { Shell::capture(ffprobe->url, {"-v", "error", text}); });
    EXPECT_EQ(error, "ffprobe couldn't read this file.");

    const QByteArray out = Shell::capture("/bin/echo", {"a b", "-c"});
    EXPECT_EQ(out, "a b -c\n");
}

TEST(FFmpegRun, AThrowingProgressCallbackLeavesNoProcessBehind)
{
    // exec replaces the shell with sleep, so the process that run started is the sleep itself and
    // no grandchild can outlive it. It also explains why both names are looked for below.
    ScopedSetting path("ffmpegPath", writeScript("echo out_time_us=1000000\nexec sleep 30"));
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(FFmpeg::run({}, 10.0, [](double) { throw std::runtime_error("view gone"); }), std::runtime_error);
    EXPECT_LT(t.elapsed(), 5000); // not the script's 30 s
    EXPECT_EQ(EngineTest::childProcessesNamed("ffmpeg"), 0);
    EXPECT_EQ(EngineTest::childProcessesNamed("sleep"), 0);
}

TEST(FFmpegRun, AnImageOutputIsWrittenUnderItsOwnName)
{
    const QString dir = TestSupport::freshDir("still");
    // What a pattern would have written to: it must stay as it is.
    TestSupport::writeFile(dir + "/frame 1.png", "keep me");
    const QString out = dir + "/frame %d.png";
    FFmpeg::run({"-f", "lavfi", "-i", "color=blue:size=32x32", "-frames:v", "1", out}, std::nullopt, {});
    // An image output with %d would normally be numbered, giving "frame 1.png". QFileInfo takes
    // the percent sign literally, so a size above 0 means the file really has that name.
    EXPECT_TRUE(QFileInfo(out).size() > 0);
    EXPECT_EQ(TestSupport::readFile(dir + "/frame 1.png"), "keep me");
}
