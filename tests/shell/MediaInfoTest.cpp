/*
 * Drives MediaInfoView against files generated on the spot and checks what it shows, with two
 * tests that call its static formatters directly. In the others a path goes into the view's file
 * list, the view starts a probe, and the test waits until loading ends with a result or an error
 * before it reads the summary rows, the error sentence or the report. One view is often given
 * several files in turn, so these tests also show that nothing of an earlier file stays behind.
 * The media comes from TestSupport, and the exact texts depend on the default locale, which some
 * tests set first.
 */
#include "Engine/ffmpeg/ProbeResult.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/screens/utilities/MediaInfoView.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Gives the value of the first row with this label. A missing row comes back as "<absent>", so a
// test can tell a row that isn't there from one whose value is empty.
QString valueOf(const QList<QPair<QString, QString>>& rows, const QString& label)
{
    for (const auto& [l, v] : rows) {
        if (l == label)
            return v;
    }
    return QStringLiteral("<absent>");
}

// The end of loading alone isn't enough: a view without a file isn't loading either. A result or
// an error must be there too, so this becomes true for failed probes as well, and callers check
// error() afterwards.
bool probeSettled(const MediaInfoView& view)
{
    return !view.isLoading() && (view.info() || view.error());
}
} // namespace

// Rates come in as a fraction and are shown with at most two decimals: 24000/1001 is 23.976 and
// becomes "23.98", while 25/1 drops its decimals and becomes "25". Text that isn't exactly two
// numbers around one slash gives no value, and neither does a zero denominator.
TEST(MediaInfo, FrameRateTexts)
{
    QLocale::setDefault(QLocale::c());
    const QList<QPair<QString, QString>> cases{
        {"30000/1001", "29.97"}, {"24000/1001", "23.98"}, {"25/1", "25"}, {"60/1", "60"},
        {"0/0", "<none>"}, {"25", "<none>"}, {"1/2/3", "<none>"}, {"N/A", "<none>"}, {"30/0", "<none>"}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(MediaInfoView::frameRate(text).value_or("<none>"), expected) << text.toStdString();
    // The decimal sign follows the default locale, so the same rate reads "29,97" in German. That
    // default belongs to the whole process, so it is set back to C below; an EXPECT that fails
    // doesn't leave the test, and the reset still runs.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(MediaInfoView::frameRate("30000/1001").value_or(""), "29,97");
    QLocale::setDefault(QLocale::c());
}

// Feeds rows() a hand-filled result, without ffprobe. A field that is unset, or a rate that can't
// be read such as "0/0", leaves out its row or its part of a row instead of showing a placeholder.
TEST(MediaInfo, SummaryRowsFromAProbeResult)
{
    ProbeResult info;
    info.formatName = "mov,mp4,m4a,3gp,3g2,mj2";
    // 3725.5 s is 1 h (3600), 2 min (120) and 5.5 s, hence "01:02:05.50" below, with hours padded
    // and two decimals.
    info.duration = 3725.5;
    // Bits per second are divided by 1000 and cut, not rounded: 1999 gives "1 kbps". Further down
    // 999 gives "0 kbps", and the row stays because the rate is known.
    info.bitRate = 1999;
    info.videoCodec = "h264";
    info.width = 1920;
    info.height = 1080;
    info.frameRate = "0/0";
    info.audioCodec = "aac";
    info.sampleRate = "44100";
    const auto rows = MediaInfoView::rows(info);
    EXPECT_EQ(valueOf(rows, "Container"), "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(valueOf(rows, "Duration"), "01:02:05.50");
    EXPECT_EQ(valueOf(rows, "Size"), "<absent>");
    EXPECT_EQ(valueOf(rows, "Bitrate"), "1 kbps");
    EXPECT_EQ(valueOf(rows, "Video"), QString::fromUtf8("H264 · 1920×1080"));
    EXPECT_EQ(valueOf(rows, "Audio"), QString::fromUtf8("AAC · 44100 Hz"));
    info.bitRate = 999;
    EXPECT_EQ(valueOf(MediaInfoView::rows(info), "Bitrate"), "0 kbps");
    // With nothing known there are no rows at all, not rows with blank values.
    EXPECT_TRUE(MediaInfoView::rows(ProbeResult{}).isEmpty());
}

TEST(MediaInfo, ProbesAGeneratedClipAndCopiesTheReport)
{
    QLocale::setDefault(QLocale::c());
    // One second of NTSC-rate video with a tone. "-ac 2" turns the mono sine into stereo, which is
    // where "2 ch" in the Audio row comes from.
    const QString clip = TestSupport::makeMedia("ntsc.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30000/1001:duration=1", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2", "-c:v", "libx264", "-c:a", "aac", "-shortest"});
    MediaInfoView view(SettingsStore::shared());
    view.fileList()->setFiles({clip});
    // Loading must be on by the time setFiles returns. If it started later, probeSettled could
    // accept the state left by the file before and the waits in these tests would end too early.
    EXPECT_TRUE(view.isLoading());
    // An ASSERT, because view.info() is dereferenced further down and has no value unless the
    // probe succeeded.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return probeSettled(view); }));
    ASSERT_FALSE(view.error()) << view.errorText().toStdString();
    const auto rows = view.summaryRows();
    EXPECT_EQ(valueOf(rows, "Video"), QString::fromUtf8("H264 \u00B7 320\u00D7240 \u00B7 29.97 fps"));
    EXPECT_EQ(valueOf(rows, "Audio"), QString::fromUtf8("AAC \u00B7 2 ch \u00B7 48000 Hz"));
    EXPECT_TRUE(valueOf(rows, "Container").contains("MOV")) << valueOf(rows, "Container").toStdString();
    // Just the unit is checked, since the exact size depends on the encoder.
    EXPECT_TRUE(valueOf(rows, "Size").endsWith(" KB"));

    // The report starts collapsed; copying replaces whatever was on the clipboard.
    EXPECT_FALSE(view.isReportExpanded());
    QGuiApplication::clipboard()->setText("something else");
    view.reportToggle()->click();
    EXPECT_TRUE(view.isReportExpanded());
    view.copyButton()->click();
    // What is copied is the full JSON of the probe, not the summary rows.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view.info()->prettyJSON);
    EXPECT_TRUE(view.info()->prettyJSON.contains("\"codec_name\": \"h264\""));

    // Another file: its result comes with the report collapsed again.
    view.fileList()->setFiles({TestSupport::sampleTone()});
    // Checked twice: the report folds as soon as the new file is set, and the arriving result must
    // not open it again.
    EXPECT_FALSE(view.isReportExpanded());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return probeSettled(view); }));
    EXPECT_FALSE(view.isReportExpanded());
    EXPECT_EQ(valueOf(view.summaryRows(), "Video"), "<absent>");

    // Clearing the list clears the panel.
    view.fileList()->clear();
    // No wait here, because clearing takes effect within the call and leaves no probe running.
    EXPECT_TRUE(view.summaryRows().isEmpty());
    EXPECT_FALSE(view.isLoading());
}

TEST(MediaInfo, AudioOnlyFileHasNoVideoRowAndABadFileShowsTheError)
{
    MediaInfoView view(SettingsStore::shared());
    view.fileList()->setFiles({TestSupport::sampleTone()});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return probeSettled(view); }));
    EXPECT_EQ(valueOf(view.summaryRows(), "Video"), "<absent>");
    EXPECT_NE(valueOf(view.summaryRows(), "Audio"), "<absent>");

    // Plain text under an .mp4 name. The extension leads ffprobe to its MP4 reader, whose message
    // about the missing moov atom is looked for below. The space in the name shows that the path
    // reaches ffprobe in one piece.
    const QString junk = TestSupport::writeFile(TestSupport::freshDir("junk") + "/not media.mp4", "this is not a movie");
    view.fileList()->setFiles({junk});
    EXPECT_TRUE(view.summaryRows().isEmpty()); // the old result goes before the new probe
    ASSERT_TRUE(TestSupport::waitUntil([&] { return probeSettled(view); }));
    // One sentence naming the file; ffprobe's own words wait in the report area.
    EXPECT_EQ(view.errorText(), "not media.mp4 isn't a video or audio file that FFmpeg can read.");
    // The view is never shown in this test, so isVisible() would be false for every child.
    // isVisibleTo() asks whether the toggle would be visible if the view were.
    EXPECT_TRUE(view.reportToggle()->isVisibleTo(&view));
    EXPECT_TRUE(view.reportView()->toPlainText().contains("moov atom not found"))
        << view.reportView()->toPlainText().toStdString();

    // No content is passed, so the file has zero bytes. That case has a sentence of its own and no
    // report, so the toggle left visible by the junk file has to go again.
    const QString zero = TestSupport::writeFile(TestSupport::freshDir("zero") + "/zero.mp4");
    view.fileList()->setFiles({zero});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return probeSettled(view); }));
    EXPECT_EQ(view.errorText(), "zero.mp4 is empty.");
    EXPECT_FALSE(view.reportToggle()->isVisibleTo(&view));
}

// A photo reads as a picture (its format and pixel size), not as a 0.04 s video; a clip
// stored on its side shows the size it is seen at, with the turn and the stored size.
TEST(MediaInfo, PhotoAsAPictureAndRotatedClipAsShown)
{
    const QString photo
        = TestSupport::makeMedia("photo.jpg", {"-f", "lavfi", "-i", "testsrc2=size=1200x800", "-frames:v", "1"});
    const QString flat = TestSupport::makeMedia(
        "flat.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    // The streams are copied, not encoded again, so the stored frames stay 320×240 and the
    // rotation is the one thing added.
    const QString turned = TestSupport::makeMedia("turned.mp4", {"-i", flat, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    MediaInfoView view(SettingsStore::shared());

    view.fileList()->setFiles({photo});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return probeSettled(view); }));
    ASSERT_FALSE(view.error().has_value()) << view.errorText().toStdString();
    const auto rows = view.summaryRows();
    QStringList labels;
    // The whole list of labels is compared, in order, so a stray Duration, Bitrate or Video row
    // for a photo fails the test even though no line names it.
    for (const auto& [label, value] : rows)
        labels << label;
    EXPECT_EQ(labels, (QStringList {"Format", "Size", "Picture"}));
    EXPECT_EQ(valueOf(rows, "Format"), "JPEG image");
    EXPECT_EQ(valueOf(rows, "Picture"), QString::fromUtf8("1200×800"));

    view.fileList()->setFiles({turned});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return probeSettled(view); }));
    ASSERT_FALSE(view.error().has_value()) << view.errorText().toStdString();
    // A quarter turn swaps the sides: 320×240 is seen as 240×320, and the stored size follows in
    // brackets. The same view showed a photo just before, so this also proves that the picture
    // layout gives way to the video one.
    EXPECT_EQ(valueOf(view.summaryRows(), "Video"),
              QString::fromUtf8("H264 · 240×320 (rotated 90°, stored 320×240) · 30 fps"));
    EXPECT_NE(valueOf(view.summaryRows(), "Duration"), "<absent>");

    // Back to the clip without rotation: the note about the turn must vanish with the file it
    // belonged to.
    view.fileList()->setFiles({flat});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return probeSettled(view); }));
    EXPECT_EQ(valueOf(view.summaryRows(), "Video"), QString::fromUtf8("H264 · 320×240 · 30 fps"));
}

// Sets a second file while the first is still being probed. The first one is unreadable on
// purpose, so if its late answer were accepted it would show up as an error in place of the clip's
// result.
TEST(MediaInfo, ASupersededProbeNeverShows)
{
    const QString junk = TestSupport::writeFile(TestSupport::freshDir("junk2") + "/bad.mov", "x");
    MediaInfoView view(SettingsStore::shared());
    view.fileList()->setFiles({junk});
    view.fileList()->setFiles({TestSupport::sampleClip()});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return probeSettled(view); }));
    // Let the first probe come back too.
    TestSupport::waitUntil([] { return false; }, 1500);
    // By now both probes have had time to finish. The clip's result has to be there still, without
    // the error of the file it replaced.
    EXPECT_FALSE(view.error());
    EXPECT_TRUE(view.info().has_value());
}

// A file with neither picture nor sound that ffprobe reads (subtitles, a timecode track
// alone) is shown like any other: its container and what else is known, and the report.
TEST(MediaInfo, SubtitleAndDataFilesShowTheirFormatAndReport)
{
    const QString dir = TestSupport::freshDir("no av");
    const QString subs = TestSupport::writeFile(dir + "/subs.srt",
        "1\n00:00:01,000 --> 00:00:03,000\nHello there\n\n2\n00:00:04,000 --> 00:00:06,500\nGoodbye\n");
    // "-timecode" makes the MOV writer add a timecode track beside the video. The next command
    // keeps just that data track, which yields a file with neither video nor audio.
    const QString timed = TestSupport::makeMedia("timecode.mov",
        {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-timecode", "01:00:00:00", "-c:v", "libx264"});
    const QString data = TestSupport::makeMedia("data only.mov", {"-i", timed, "-map", "0:d", "-c", "copy"});
    // The last field says whether a Duration row is expected: the MOV has one, the subtitle file
    // doesn't.
    struct Case {
        QString file, container, codecType;
        bool duration;
    };
    MediaInfoView view(SettingsStore::shared());
    view.resize(800, 600);
    view.show();
    for (const Case& c : {Case {subs, "SubRip subtitle", "subtitle", false},
                          Case {data, "QuickTime / MOV", "data", true}}) {
        SCOPED_TRACE(c.file.toStdString());
        view.fileList()->setFiles({c.file});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return probeSettled(view); }));
        EXPECT_FALSE(view.error().has_value()) << view.errorText().toStdString();
        const auto rows = view.summaryRows();
        EXPECT_EQ(valueOf(rows, "Container"), c.container);
        // The expected text is built from the real file size with the view's own formatter, so the
        // test doesn't depend on how large the generated file turns out.
        EXPECT_EQ(valueOf(rows, "Size"), MediaInfoView::byteCount(QFileInfo(c.file).size()));
        EXPECT_EQ(valueOf(rows, "Duration") != "<absent>", c.duration);
        EXPECT_EQ(valueOf(rows, "Video"), "<absent>");
        EXPECT_EQ(valueOf(rows, "Audio"), "<absent>");
        // The whole report, streams and all, behind its disclosure.
        ASSERT_TRUE(view.reportToggle()->isVisibleTo(&view));
        // The click toggles, so it opens the report for the second file just because setting that
        // file folded it. If the report stayed open between files, this click would close it.
        view.reportToggle()->click();
        EXPECT_TRUE(view.isReportExpanded());
        EXPECT_TRUE(view.reportView()->toPlainText().contains("\"codec_type\": \"" + c.codecType + "\""))
            << view.reportView()->toPlainText().toStdString();
    }
    // A file that ffprobe can't read keeps its one sentence.
    const QString junk = TestSupport::writeFile(dir + "/junk.srt", QByteArray(64, '\x01'));
    view.fileList()->setFiles({junk});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return probeSettled(view); }));
    // The bytes form no subtitle cue, so the .srt extension doesn't save the file. The rows of the
    // MOV shown before must be gone as well.
    EXPECT_EQ(view.errorText(), "junk.srt isn't a video or audio file that FFmpeg can read.");
    EXPECT_TRUE(view.summaryRows().isEmpty());
}
