/*
 * Checks quick edits from stored settings to finished files. The first tests compare plain values:
 * whether settings count as a change, the filter texts they produce, and the FFmpeg arguments
 * built from those texts and a made-up probe. The last two run real jobs through batch and runWork
 * on one generated clip, then measure frame size, pixel colour, streams, length and loudness. The
 * clip is red on the left and blue on the right, so a turn or mirror shows in a single pixel.
 */
#include "ConvertTestSupport.h"

#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/ffmpeg/OutputPreset.h"
#include "Engine/jobs/QuickEditJob.h"
#include "Engine/core/SettingsStore.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ConvertTest;

namespace {

// Starts from the default settings, so a case names just the fields it changes and the expected
// text shows the effect of those alone.
QuickEditJob::Settings edits(std::function<void(QuickEditJob::Settings&)> change)
{
    QuickEditJob::Settings s;
    change(s);
    return s;
}

// Left half red, right half blue, with a quiet tone.
QString splitClip()
{
    // The static makes FFmpeg run on the first call only; later calls return the same path. Two
    // 80x120 halves give 160x120, and the unequal sides make a quarter turn visible in the size.
    // The tone is lowered by 12 dB so that a 6 dB boost has room.
    static const QString p = TestSupport::makeMedia("qe split.mp4",
        {"-f", "lavfi", "-i", "color=red:s=80x120:r=30:d=2[l];color=blue:s=80x120:r=30:d=2[r];[l][r]hstack",
         "-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=48000", "-af", "volume=-12dB", "-c:v",
         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    return p;
}

// Takes 0xRRGGBB. Limits are used and not equality because video encoding shifts pure colours a
// little: 0xFE0000 has red 254 and blue 0, so it passes.
bool isRed(unsigned rgb)
{
    return ((rgb >> 16) & 0xff) > 180 && (rgb & 0xff) < 80;
}
// The two tests exclude each other: 0xC000C0 has 192 in both channels and is neither red nor blue.
bool isBlue(unsigned rgb)
{
    return (rgb & 0xff) > 180 && ((rgb >> 16) & 0xff) < 80;
}

} // namespace

TEST(QuickEditJobTest, HasChangesIgnoresOnlyTheHardwareSwitch)
{
    SettingsStore store(TestSupport::freshDir("qe-settings") + "/s.json");
    EXPECT_FALSE(QuickEditJob::Settings::read(store).hasChanges());
    // This key lacks the "qe." prefix of the edit keys, and setting it must not make the settings
    // count as an edit.
    store.setValue("useHardwareEncoding", false);
    EXPECT_FALSE(QuickEditJob::Settings::read(store).hasChanges());
    for (const auto& [key, value] : std::initializer_list<std::pair<QString, QVariant>>{
             {"qe.rotation", 90}, {"qe.flipH", true}, {"qe.flipV", true}, {"qe.speed", 0.5}, {"qe.mute", true},
             {"qe.volume", -3.0}, {"qe.maxHeight", 480}}) {
        store.setValue(key, value);
        EXPECT_TRUE(QuickEditJob::Settings::read(store).hasChanges()) << key.toStdString();
        // Each key is tested alone. A rotation left in the store would make every later check pass
        // by itself.
        store.remove(key);
    }
}

// The texts also fix the order of the filters: rotation, flips, scaling, then speed. With a
// quarter turn, the height limit therefore applies to the picture as it stands after turning.
TEST(QuickEditJobTest, FilterTexts)
{
    struct Case {
        QuickEditJob::Settings settings;
        QString video;
        QString audio;
    };
    // A half turn is written as hflip,vflip, and the user's own flip follows it. Tempo beyond a
    // factor of two is split: 4 becomes 2.0 and 4 / 2 = 2.000, while 0.25 becomes 0.5 and 0.25 /
    // 0.5 = 0.500. Volume is cut toward zero, so -6.7 gives -6dB and not -7dB. An angle of 45 adds
    // no filter.
    const Case cases[] = {
        {{}, "", ""},
        {edits([](auto& s) { s.rotation = 180; s.flipH = true; }), "hflip,vflip,hflip", ""},
        {edits([](auto& s) { s.rotation = 90; s.maxHeight = 720; s.speed = 2; }),
         "transpose=1,scale=-2:'min(ih,720)',setpts=PTS/2.000", "atempo=2.000"},
        {edits([](auto& s) { s.rotation = 270; s.flipV = true; }), "transpose=2,vflip", ""},
        {edits([](auto& s) { s.rotation = 45; }), "", ""},
        {edits([](auto& s) { s.speed = 4; s.volumeDB = -6.7; }), "setpts=PTS/4.000", "atempo=2.0,atempo=2.000,volume=-6dB"},
        {edits([](auto& s) { s.volumeDB = 3; }), "", "volume=3dB"},
        {edits([](auto& s) { s.speed = 0.25; }), "setpts=PTS/0.250", "atempo=0.5,atempo=0.500"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.settings.videoFilter(), c.video);
        EXPECT_EQ(c.settings.audioFilter(), c.audio);
    }
}

TEST(QuickEditJobTest, ArgumentsFollowSoundAndSpeed)
{
    // The codec part is taken from the preset, so these checks cover the order and presence of the
    // arguments around it and don't repeat the encoder options.
    const QStringList h264 = OutputPreset::byID("mp4-h264").codecArgs(0.65);
    const auto fast = edits([](auto& s) { s.rotation = 90; s.maxHeight = 720; s.speed = 2; });
    auto cmd = QuickEditJob::command(fast, fast.videoFilter(), fast.audioFilter(), "/in/a.mov", probe(60, "h264", "aac"),
                                     "/out/a-edited.mp4");
    EXPECT_EQ(cmd.arguments, (QStringList{"-i", "/in/a.mov", "-vf", "transpose=1,scale=-2:'min(ih,720)',setpts=PTS/2.000",
                                          "-af", "atempo=2.000"}
                              + h264 + QStringList{"/out/a-edited.mp4"}));
    // The duration is that of the output: 60 s at double speed is 30 s.
    EXPECT_EQ(cmd.duration, 30);

    // Mute wins over volume: the command has -an and no -af, although 6 dB was asked for.
    const auto muted = edits([](auto& s) { s.mute = true; s.volumeDB = 6; });
    cmd = QuickEditJob::command(muted, muted.videoFilter(), muted.audioFilter(), "/i", probe(4, "h264", "aac"), "/o");
    EXPECT_EQ(cmd.arguments, (QStringList{"-i", "/i", "-an"} + h264 + QStringList{"/o"}));

    const auto slow = edits([](auto& s) { s.speed = 0.5; });
    cmd = QuickEditJob::command(slow, slow.videoFilter(), slow.audioFilter(), "/i", probe({}, "h264", {}), "/o");
    // The probe has no audio codec, so -an takes the place of a tempo filter. An unknown input
    // length stays unknown and doesn't turn into zero.
    EXPECT_EQ(cmd.arguments, (QStringList{"-i", "/i", "-vf", "setpts=PTS/0.500", "-an"} + h264 + QStringList{"/o"}));
    EXPECT_FALSE(cmd.duration);
    EXPECT_EQ(QuickEditJob::title("/in/clip.mov"), "Edit clip.mov");
}

TEST(QuickEditJobTest, RotateAndFlipThePicture)
{
    struct Case {
        QuickEditJob::Settings settings;
        QString size;
        bool redAtLeft; // sampled at the middle of the left edge
    };
    const Case cases[] = {
        {edits([](auto& s) { s.rotation = 90; }), "120x160", false}, // clockwise: the left half goes to the top
        {edits([](auto& s) { s.flipH = true; }), "160x120", false},
        {edits([](auto& s) { s.flipV = true; }), "160x120", true},
        {edits([](auto& s) { s.rotation = 180; }), "160x120", false},
    };
    for (const Case& c : cases) {
        const JobPtr job = QuickEditJob::batch(c.settings, {splitClip()}).first();
        ASSERT_EQ(runWork(job), std::nullopt);
        EXPECT_EQ(frameSize(job->output()), c.size);
        // In the 120x160 frame the colours meet at y 80, so the middle would lie on the border.
        // Row 150 is well inside the lower half, which is blue after a clockwise turn and would be
        // red after the opposite one. The unturned frames are split left and right, so x 4 at half
        // height is enough.
        const unsigned px = pixelAt(job->output(), 4, c.size == "120x160" ? 150 : 60);
        EXPECT_TRUE(c.redAtLeft ? isRed(px) : isBlue(px)) << std::hex << px << " " << c.settings.videoFilter().toStdString();
    }
}

TEST(QuickEditJobTest, SpeedMuteAndVolume)
{
    const QString in = splitClip();
    const double loud = maxVolume(in);

    const JobPtr faster = QuickEditJob::batch(edits([](auto& s) { s.speed = 2; }), {in}).first();
    // The output name is already known before the job runs.
    EXPECT_TRUE(QFileInfo(faster->output()).fileName().startsWith("qe split-edited"));
    ASSERT_EQ(runWork(faster), std::nullopt);
    // 2 s / 2 = 1 s, with room for the padding of the audio encoder.
    EXPECT_NEAR(TestSupport::probeDuration(faster->output()), 1.0, 0.15);
    EXPECT_EQ(streamCount(faster->output(), "a"), 1);

    const JobPtr muted = QuickEditJob::batch(edits([](auto& s) { s.mute = true; }), {in}).first();
    ASSERT_EQ(runWork(muted), std::nullopt);
    EXPECT_EQ(streamCount(muted->output(), "a"), 0);
    EXPECT_EQ(streamCount(muted->output(), "v"), 1);

    const JobPtr louder = QuickEditJob::batch(edits([](auto& s) { s.volumeDB = 6; }), {in}).first();
    ASSERT_EQ(runWork(louder), std::nullopt);
    // The loudness is compared with the source and not with a fixed level, so the check doesn't
    // depend on how loud the generated tone is.
    EXPECT_NEAR(maxVolume(louder->output()) - loud, 6.0, 1.0);
    EXPECT_EQ(TestSupport::probeEntry(louder->output(), "stream=codec_name", "v:0").trimmed(), "h264");
}
