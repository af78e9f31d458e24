/*
 * Checks the ffmpeg arguments built from output presets and filters, and the encoder and hardware
 * detection that steers them. A preset is found by id, hardwareChoice settles on software or VAAPI
 * from a set of capabilities, and codecArgs turns that choice and a quality into arguments. Tables
 * compare these with fixed lists, and the last test feeds them to the real ffmpeg. The encoder
 * list, the hardware answer and the locale belong to the whole process, so a test that changes
 * them has to put them back; EncoderState does so for the first two and must be created before the
 * change.
 */
#include "EngineTestUtil.h"

#include "Engine/core/AppSettings.h"
#include "Engine/ffmpeg/EncoderSupport.h"
#include "Engine/ffmpeg/FFmpeg.h"
#include "Engine/ffmpeg/Filters.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/core/TimeCode.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <clocale>
#include <cmath>

namespace {

// Restores the shared encoder list and the hardware answer after a test.
struct EncoderState {
    // Read when the object is made, so an EncoderState created after a setEncoders call would save
    // and restore the changed list.
    std::optional<QSet<QString>> saved = EncoderSupport::shared().encoders();
    ~EncoderState()
    {
        // The list goes back as it was, also when it was unknown. The hardware answer isn't saved
        // but cleared, which returns it to the machine's own decision.
        EncoderSupport::shared().setEncoders(saved);
        HardwareEncoder::setUsableForTesting(std::nullopt);
    }
};

// A machine whose VAAPI encoders both work, and one with no hardware at all.
EncoderCapabilities withVaapi(std::optional<QSet<QString>> encoders = std::nullopt)
{
    // The fields are ffmpeg's encoder list, the hardware encoders that work and the render device.
    // An unset list means unknown, which is not the same as an empty one.
    return {encoders, {"h264_vaapi", "hevc_vaapi"}, "/dev/dri/renderD128"};
}

// The default capabilities have working hardware, so hw alone decides between the two encoders
// unless a test passes its own.
QStringList args(const char* id, bool hw, double q, const EncoderCapabilities& caps = withVaapi())
{
    const OutputPreset preset = OutputPreset::byID(id);
    return preset.codecArgs(preset.hardwareChoice(caps, hw), q);
}

const QStringList aac = {"-c:a", "aac", "-b:a", "192k"};
// Moves the index to the front of the file so that playback can start before all of it has loaded.
// The tables below expect it for the MP4 rows but not for MKV.
const QStringList fast = {"-movflags", "+faststart"};

} // namespace

TEST(OutputPreset, TableOrderNamesAndFallback)
{
    using K = OutputPreset::Kind;
    struct Row {
        const char* id;
        QString name;
        const char* ext;
        K kind;
        bool hardware, quality;
    };
    // The order counts: the rows are compared with all() by position, and the first one is also
    // the fallback for unknown ids.
    const QList<Row> expected = {
        {"mp4-h264", QString::fromUtf8("MP4 \u00B7 H.264 (most compatible)"), "mp4", K::video, true, true},
        {"mp4-hevc", QString::fromUtf8("MP4 \u00B7 HEVC / H.265 (smaller)"), "mp4", K::video, true, true},
        {"mov-prores", QString::fromUtf8("MOV \u00B7 ProRes 422 (editing)"), "mov", K::video, false, false},
        {"mkv-h264", QString::fromUtf8("MKV \u00B7 H.264"), "mkv", K::video, true, true},
        {"webm-vp9", QString::fromUtf8("WebM \u00B7 VP9 (web)"), "webm", K::video, false, true},
        {"remux-mp4", QString::fromUtf8("MP4 \u00B7 Remux (no re-encode, fast)"), "mp4", K::video, false, false},
        {"mp3", "MP3 audio", "mp3", K::audio, false, false},
        {"m4a", QString::fromUtf8("M4A \u00B7 AAC audio"), "m4a", K::audio, false, false},
        {"wav", "WAV audio (uncompressed)", "wav", K::audio, false, false},
        {"flac", "FLAC audio (lossless)", "flac", K::audio, false, false},
    };
    const auto& all = OutputPreset::all();
    // An ASSERT, because the loop below runs over all() and would index past the end of expected
    // if a preset had been added.
    ASSERT_EQ(all.size(), expected.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Row& r = expected[i];
        const OutputPreset& p = all[i];
        EXPECT_EQ(p.id, r.id);
        EXPECT_EQ(p.name, r.name) << r.id;
        EXPECT_EQ(p.ext, r.ext) << r.id;
        EXPECT_EQ(p.kind, r.kind) << r.id;
        EXPECT_EQ(p.supportsHardware, r.hardware) << r.id;
        EXPECT_EQ(p.hasQuality, r.quality) << r.id;
        EXPECT_EQ(OutputPreset::byID(r.id), p);
    }
    EXPECT_TRUE(all[0].name.contains(QChar(0x00B7)));
    // An empty id and an unknown one both give the first preset, so a stored id that no longer
    // exists still leads to a usable choice.
    EXPECT_EQ(OutputPreset::byID("").id, "mp4-h264");
    EXPECT_EQ(OutputPreset::byID("mp4-av1").id, "mp4-h264");
    // The copy keeps every field but the id and still gets no arguments, which shows that
    // codecArgs goes by the id and has no default row.
    OutputPreset stranger = all[0];
    stranger.id = "other";
    EXPECT_TRUE(stranger.codecArgs(0.5).isEmpty());
}

TEST(OutputPreset, CodecArgsTable)
{
    struct Case {
        const char* id;
        bool hw;
        double q;
        QStringList expected;
    };
    // VAAPI gets its number as -qp in place of -crf. Rows without a hardware encoder, such as VP9
    // and ProRes, ignore the request for one. VP9 needs "-b:v 0" for its CRF to mean constant
    // quality, the hvc1 tag is what Apple players expect for HEVC in MP4, and the "?" in the remux
    // maps lets a file without audio or video through.
    const QList<Case> cases = {
        {"mp4-h264", false, 0.65,
         QStringList {"-c:v", "libx264", "-preset", "medium", "-crf", "22", "-pix_fmt", "yuv420p"} + aac + fast},
        {"mp4-h264", true, 0.65,
         QStringList {"-c:v", "h264_vaapi", "-rc_mode", "CQP", "-qp", "22"} + aac + fast},
        {"mp4-hevc", false, 0.65,
         QStringList {"-c:v", "libx265", "-preset", "medium", "-crf", "24", "-tag:v", "hvc1", "-pix_fmt", "yuv420p"} + aac
             + fast},
        {"mp4-hevc", true, 0.5,
         QStringList {"-c:v", "hevc_vaapi", "-rc_mode", "CQP", "-qp", "26", "-tag:v", "hvc1"} + aac + fast},
        {"mp4-h264", false, 0.5, QStringList {"-c:v", "libx264", "-preset", "medium", "-crf", "24", "-pix_fmt", "yuv420p"} + aac + fast},
        {"mkv-h264", false, 1.7, QStringList {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p"} + aac},
        {"mkv-h264", false, -0.2, QStringList {"-c:v", "libx264", "-preset", "medium", "-crf", "30", "-pix_fmt", "yuv420p"} + aac},
        {"mkv-h264", false, std::nan(""), QStringList {"-c:v", "libx264", "-preset", "medium", "-crf", "30", "-pix_fmt", "yuv420p"} + aac},
        {"webm-vp9", false, 0.65,
         {"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-row-mt", "1", "-pix_fmt", "yuv420p", "-c:a", "libopus",
          "-b:a", "128k"}},
        {"webm-vp9", true, 0.5,
         {"-c:v", "libvpx-vp9", "-crf", "34", "-b:v", "0", "-row-mt", "1", "-pix_fmt", "yuv420p", "-c:a", "libopus",
          "-b:a", "128k"}},
        {"mov-prores", true, 0.3,
         {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le", "-c:a", "pcm_s16le"}},
        {"remux-mp4", true, 0.3, {"-map", "0:v?", "-map", "0:a?", "-c", "copy", "-movflags", "+faststart"}},
        {"mp3", false, 0, {"-vn", "-c:a", "libmp3lame", "-q:a", "2"}},
        {"m4a", false, 0, {"-vn", "-c:a", "aac", "-b:a", "256k"}},
        {"wav", true, 1, {"-vn", "-c:a", "pcm_s16le"}},
        {"flac", false, 1, {"-vn", "-c:a", "flac"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(args(c.id, c.hw, c.q), c.expected) << c.id << " hw " << c.hw << " q " << c.q;
}

// The arguments start with "-c:v", so value(1) is the encoder's name; value() gives an empty
// string for a list that is too short, where an index would abort.
TEST(OutputPreset, HardwareOnlyWhenUsableOrSoftwareMissing)
{
    EncoderState state;
    const EncoderCapabilities none; // encoder list unknown, no working hardware
    // Asked for, but no usable device here: software, so the job still works.
    EXPECT_EQ(args("mp4-h264", true, 0.5, none).value(1), "libx264");
    EXPECT_FALSE(OutputPreset::byID("mp4-h264").hardwareChoice(none, true).isVaapi());
    // Usable but not asked for: software.
    EXPECT_EQ(args("mp4-h264", false, 0.5).value(1), "libx264");

    // ffmpeg without the software encoders: the hardware ones even when not asked for.
    const EncoderCapabilities noSoftware {QSet<QString> {"aac", "libvpx-vp9"}, {}, {}};
    EXPECT_EQ(args("mp4-h264", false, 0.5, noSoftware).value(1), "h264_vaapi");
    EXPECT_EQ(args("mkv-h264", false, 0.5, noSoftware).value(1), "h264_vaapi");
    EXPECT_EQ(args("mp4-hevc", false, 0.5, noSoftware).value(1), "hevc_vaapi");
    // These capabilities name neither a device nor working hardware, so the path is one the choice
    // has to supply itself. Without it the VAAPI encoder would have nothing to open.
    EXPECT_EQ(OutputPreset::byID("mp4-h264").hardwareChoice(noSoftware, false).vaapiDevice, "/dev/dri/renderD128");

    // The list lacks libvpx-vp9 and libmp3lame but also prores_ks, aac and flac, yet just one
    // video and one audio preset drop out. Being absent from the list is therefore not enough by
    // itself to hide a preset.
    EncoderSupport::shared().setEncoders(QSet<QString> {"libx264", "libx265"});
    EXPECT_EQ(OutputPreset::video().size(), 5);
    EXPECT_EQ(OutputPreset::audio().size(), 3);
    // With the list unknown nothing is hidden: 6 video and 4 audio presets make up the ten of the
    // table.
    EncoderSupport::shared().setEncoders(std::nullopt);
    EXPECT_EQ(OutputPreset::video().size(), 6);
    EXPECT_EQ(OutputPreset::audio().size(), 4);

    // The real decision on this machine: no GPU means no hardware in its capabilities.
    HardwareEncoder::setUsableForTesting(std::nullopt);
    EncoderSupport::shared().refresh();
    // With a render node present the outcome depends on its driver, so nothing is expected of such
    // a machine here.
    if (!HardwareEncoder::renderDevice()) {
        EXPECT_TRUE(EncoderCapabilities::current().hardware.isEmpty());
        EXPECT_EQ(args("mp4-h264", true, 0.5, EncoderCapabilities::current()).value(1), "libx264");
    }
}

// A render node alone doesn't make VAAPI work (no driver, a virtual GPU): a trial decides.
TEST(HardwareEncoder, TrialEncodeDecidesWhetherTheHardwareWorks)
{
    // A device that doesn't exist has to end as a plain false, not as an exception.
    EXPECT_FALSE(HardwareEncoder::trialEncode("h264_vaapi", "/nonexistent/renderD128"));

    const QString argsFile = TestSupport::freshDir("trial") + "/args.txt";
    struct Case {
        QString script;
        bool works;
    };
    // The first script writes each argument on its own line, which lets the checks at the end tell
    // an option and its value apart as neighbours.
    const QList<Case> cases = {
        {QString("printf '%s\\n' \"$@\" > '%1'; exit 0").arg(argsFile), true},
        {"echo 'Failed to initialise VAAPI connection' >&2; exit 1", false},
        {"exec sleep 30", false}, // a hanging driver
    };
    for (const Case& c : cases) {
        EngineTest::ScopedSetting path("ffmpegPath", EngineTest::writeScript(c.script));
        QElapsedTimer t;
        t.start();
        // The last argument is a short limit for the trial, so the script that sleeps for 30 s has
        // to be stopped and counted as not working.
        EXPECT_EQ(HardwareEncoder::trialEncode("hevc_vaapi", "/dev/dri/renderD129", 300), c.works) << c.script.toStdString();
        EXPECT_LT(t.elapsed(), 4000); // not the hanging driver's 30 s
        EXPECT_EQ(EngineTest::childProcessesNamed("ffmpeg"), 0);
        // After exec the hanging script runs under the name "sleep", so counting "ffmpeg" alone
        // would miss a process left behind.
        EXPECT_EQ(EngineTest::childProcessesNamed("sleep"), 0);
    }
    // Only the first script writes this file, so after the loop it still holds that trial's
    // arguments.
    QFile f(argsFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString seen = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(seen.contains("-vaapi_device\n/dev/dri/renderD129\n")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("-c:v\nhevc_vaapi\n")) << seen.toStdString();
}

TEST(EncoderSupport, ParsesTheEncoderList)
{
    // A line counts when it has six flag characters, starting with a known kind such as V, A or S,
    // and then a name; the amount of space around them varies on purpose. The X line has an
    // unknown kind, "V...D" has five flags, and the last line has flags but no name.
    const QByteArray sample = "Encoders:\n"
                              " V..... = Video\n"
                              " A..... = Audio\n"
                              " ------\n"
                              " V....D libx264              libx264 H.264 / AVC\n"
                              "  A....D   aac   AAC (Advanced Audio Coding)\n"
                              " S..... srt                  SubRip subtitle\n"
                              " VFS..D  prores_ks  Apple ProRes (iCodec Pro)\n"
                              " X....D bogus   not a kind\n"
                              " V...D short  five flags\n"
                              " V.....\n";
    const QSet<QString> found = EncoderSupport::parse(sample);
    EXPECT_TRUE(found.contains("libx264"));
    EXPECT_TRUE(found.contains("aac"));
    EXPECT_TRUE(found.contains("srt"));
    EXPECT_TRUE(found.contains("prores_ks"));
    EXPECT_FALSE(found.contains("bogus"));
    EXPECT_FALSE(found.contains("short"));
    EXPECT_TRUE(EncoderSupport::parse("garbage\n\n").isEmpty());

    EncoderState state;
    EncoderSupport::shared().setEncoders(std::nullopt);
    // While the list is unknown each encoder counts as available, so a failed query doesn't take
    // choices away.
    EXPECT_TRUE(EncoderSupport::shared().isAvailable("anything"));
    {
        // A broken ffmpeg leaves the list unknown.
        EngineTest::ScopedSetting path("ffmpegPath", EngineTest::writeScript("echo nothing useful"));
        EncoderSupport::shared().refresh();
        // The list has to be unset and not empty: an empty one would claim that ffmpeg has no
        // encoders at all.
        EXPECT_FALSE(EncoderSupport::shared().encoders());
    }
    // The block above has ended and with it the fake path, so this refresh asks the real ffmpeg.
    EncoderSupport::shared().refresh();
    ASSERT_TRUE(EncoderSupport::shared().encoders());
    EXPECT_TRUE(EncoderSupport::shared().isAvailable("libx264"));
    EXPECT_FALSE(EncoderSupport::shared().isAvailable("no_such_encoder"));
}

TEST(Filters, AtempoTable)
{
    struct Case {
        double rate;
        const char* text;
    };
    // Each atempo factor stays between 0.5 and 2, and larger changes are chained: 3 becomes 2.0
    // times 1.500, and 0.3 becomes 0.5 times 0.600. Exactly 2 and 0.5 still fit into one filter.
    // Full steps are written with one decimal and the remainder with three.
    const Case cases[] = {
        {3, "atempo=2.0,atempo=1.500"}, {0.3, "atempo=0.5,atempo=0.600"}, {1, "atempo=1.000"}, {2, "atempo=2.000"},
        {4, "atempo=2.0,atempo=2.000"}, {0.5, "atempo=0.500"}, {0.25, "atempo=0.5,atempo=0.500"},
        // Outside the domain: no tempo change.
        {0, "atempo=1.000"}, {-2, "atempo=1.000"}, {std::nan(""), "atempo=1.000"}, {INFINITY, "atempo=1.000"},
        {-INFINITY, "atempo=1.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Filters::atempo(c.rate), c.text) << c.rate;
    // The -2 makes the width follow the proportions and stay even, min() keeps a lower picture
    // from being enlarged, and the quotes stop its comma from ending the filter.
    EXPECT_EQ(Filters::maxHeightScale(720), "scale=-2:'min(ih,720)'");
}

TEST(Filters, EscapedPathsSurviveFfmpegsFilterGraphParser)
{
    const QString dir = TestSupport::freshDir("escape");
    // Between them the names hold the characters that mean something to the filter graph or its
    // options: quote, brackets, comma, semicolon, colon, equals sign and backslash. Spaces at the
    // ends are there because the parser would trim them unescaped.
    const QStringList names = {"plain.mp4", "it's [a], b; c: d=e.mp4", "back\\slash ,%.mp4", " lead and trail .mp4",
                               "caf\u00e9 \u65e5\u672c.mp4"};
    for (const QString& n : names) {
        const QString path = dir + "/" + n;
        ASSERT_TRUE(QFile::copy(TestSupport::sampleClip(), path));
        const QString graph = "movie=filename=" + Filters::escapeFilterValue(path) + ",scale=32:-2";
        // QProcess passes the graph as one argument without a shell, so the only unquoting at work
        // is ffmpeg's own. A wrongly escaped path makes the movie source fail to open and the exit
        // code non-zero.
        QProcess p;
        p.start(TestSupport::systemFFmpeg(),
                {"-hide_banner", "-nostdin", "-v", "error", "-f", "lavfi", "-i", graph, "-frames:v", "1", "-f", "null", "-"});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << n.toStdString() << ": " << p.readAllStandardError().toStdString();
    }
}

TEST(Locale, NumbersOnCommandLinesIgnoreTheUserLocale)
{
    // Copied into a QString at once, because a later setlocale call may overwrite the text behind
    // the returned pointer.
    const QString before = QString::fromLatin1(setlocale(LC_ALL, nullptr));
    const char* german = setlocale(LC_ALL, "de_DE.UTF-8");
    if (!german)
        GTEST_FAIL() << "de_DE.UTF-8 is not installed (scripts/bootstrap.sh test makes it)";
    // German writes a decimal comma, so printf-style formatting would give "05,25" here and strtod
    // would stop at the dot of "5.5".
    EXPECT_EQ(TimeCode::format(65.25), "00:01:05.25");
    EXPECT_EQ(TimeCode::parse("1:05.5"), 65.5);
    EXPECT_EQ(Filters::atempo(3), "atempo=2.0,atempo=1.500");
    EncoderState state;
    EncoderSupport::shared().setEncoders(std::nullopt);
    // Index 5 is the value after "-crf", behind the encoder and the preset pair; 30 - 12 * 0.5
    // makes 24.
    EXPECT_EQ(args("mp4-h264", false, 0.5).value(5), "24");
    // Numbers read back from the programs too, with the locale in their environment.
    const QByteArray envBefore = qgetenv("LC_ALL");
    // setlocale changes only this process; child programs take their locale from the environment,
    // so it is set there too.
    qputenv("LC_ALL", "de_DE.UTF-8");
    EXPECT_NEAR(Probe::run(TestSupport::sampleClip()).duration.value_or(0), 2.0, 0.1);
    QList<double> reports;
    // The source lasts 1 s but the call is told 0.5, so an uncapped share would reach 2; the last
    // report must still be 1.0. If nothing was reported, value(-1) gives 0 and the check fails
    // without a crash.
    FFmpeg::run({"-f", "lavfi", "-i", "nullsrc=size=16x16:rate=10:duration=1", "-f", "null", "-"}, 0.5,
                [&reports](double p) { reports << p; });
    EXPECT_EQ(reports.value(reports.size() - 1), 1.0);
    // A null value means the variable wasn't set, so it is removed; setting it to an empty string
    // would leave a different environment for later tests.
    if (envBefore.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", envBefore);
    setlocale(LC_ALL, before.toLatin1().constData());
}

// Every row's arguments make a file ffmpeg can read back, with the codec it names.
TEST(OutputPreset, EveryRowEncodesForReal)
{
    EncoderState state;
    EncoderSupport::shared().refresh();
    // The source video is mpeg4, which no encoding preset produces, so finding mpeg4 in the remux
    // shows that the stream was copied and not encoded.
    const QString source = TestSupport::makeMedia("tiny.mov",
        {"-f", "lavfi", "-i", "testsrc2=size=128x72:rate=10:duration=0.5", "-f", "lavfi", "-i",
         "sine=duration=0.5", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
    const QMap<QString, QString> expected = {
        {"mp4-h264", "h264"}, {"mp4-hevc", "hevc"}, {"mov-prores", "prores"}, {"mkv-h264", "h264"},
        {"webm-vp9", "vp9"}, {"remux-mp4", "mpeg4"}, {"mp3", "mp3"}, {"m4a", "aac"}, {"wav", "pcm_s16le"},
        {"flac", "flac"}};
    for (const OutputPreset& p : OutputPreset::all()) {
        // The id goes into the file name, which keeps the presets that share the mp4 extension
        // apart.
        const QString out = AppSettings::outputURL(source, p.id, p.ext);
        // codecArgs without a hardware choice gives the software encoders, so the test doesn't
        // depend on a GPU.
        ASSERT_NO_THROW(FFmpeg::run(QStringList {"-i", source} + p.codecArgs(0.5) + QStringList {out}, 0.5, {}))
            << p.id.toStdString();
        const QString streams = p.kind == OutputPreset::Kind::audio ? "a:0" : "v:0";
        EXPECT_EQ(TestSupport::probeEntry(out, "stream=codec_name", streams), expected.value(p.id)) << p.id.toStdString();
    }
}
