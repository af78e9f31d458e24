/*
 * Builds ffmpeg command lines from made-up probes and paths, without running them, and checks what
 * they depend on. The first test changes the process-wide hardware state between builds and
 * expects the same arguments, then shows that encoder capabilities placed in the settings do
 * change them. The second makes the capability check for commands built around a filter graph, and
 * the last compares the preset keys with the keys the jobs declare.
 */
#include "Engine/core/Tool.h"
#include "Engine/ffmpeg/EncoderSupport.h"
#include "Engine/ffmpeg/Filters.h"
#include "Engine/ffmpeg/HardwareEncoder.h"
#include "Engine/jobs/AudioEditorJob.h"
#include "Engine/jobs/AudioExtractorJob.h"
#include "Engine/jobs/CompressorJob.h"
#include "Engine/jobs/ConverterJob.h"
#include "Engine/jobs/CropJob.h"
#include "Engine/jobs/GifJob.h"
#include "Engine/jobs/MergeJob.h"
#include "Engine/jobs/QuickEditJob.h"
#include "Engine/jobs/ThumbnailsJob.h"
#include "Engine/jobs/ToolPresetKeys.h"
#include "Engine/jobs/TrimJob.h"
#include "Engine/jobs/WatermarkJob.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

ProbeResult videoProbe()
{
    ProbeResult p;
    p.duration = 10;
    p.width = 1280;
    p.height = 720;
    p.videoCodec = "h264";
    p.audioCodec = "aac";
    return p;
}

// Describes a machine with VAAPI encoders as plain data; the device path goes into the commands
// and isn't opened here.
EncoderCapabilities vaapiMachine()
{
    return {std::nullopt, {"h264_vaapi", "hevc_vaapi"}, "/dev/dri/renderD128"};
}

// Whatever the machine says about its hardware, it can't change a command built from the
// same inputs.
struct MachineState {
    // Read when the object is constructed, so create it before the first change to the shared
    // state.
    std::optional<QSet<QString>> saved = EncoderSupport::shared().encoders();
    // The encoder list goes back to the saved one, while the hardware override is cleared rather
    // than set to an earlier value.
    ~MachineState()
    {
        EncoderSupport::shared().setEncoders(saved);
        HardwareEncoder::setUsableForTesting(std::nullopt);
    }
};

} // namespace

TEST(JobContract, CommandsDependOnlyOnTheirInputs)
{
    MachineState state;
    ConverterJob::Settings converter;
    converter.maxHeight = 480;
    QuickEditJob::Settings quickEdit;
    quickEdit.flipH = true;
    // Captures the settings by reference but finds them unchanged on each call below, so a
    // difference between two results can come from the machine state alone.
    const auto build = [&] {
        return QList<QStringList> {
            ConverterJob::command(converter, "/in/a.mov", videoProbe(), "/out/a.mp4").fullArguments(),
            QuickEditJob::command(quickEdit, quickEdit.videoFilter(), {}, "/in/a.mov", videoProbe(), "/out/a.mp4")
                .fullArguments(),
            TrimJob::command({.fast = false}, "/in/a.mov", 1, 3, "/out/a.mp4").fullArguments(),
        };
    };
    const QList<QStringList> first = build();
    HardwareEncoder::setUsableForTesting(true);
    EncoderSupport::shared().setEncoders(QSet<QString> {"h264_vaapi", "aac"});
    EXPECT_EQ(build(), first);
    HardwareEncoder::setUsableForTesting(false);
    EncoderSupport::shared().setEncoders(std::nullopt);
    EXPECT_EQ(build(), first);
    // Gives the argument after -c:v. If the flag were missing, indexOf would give -1 and this
    // would read argument 0, which fails the comparison.
    EXPECT_EQ(first.value(0).value(first.value(0).indexOf("-c:v") + 1), "libx264");

    // The capabilities are the input that decides.
    converter.encoders = vaapiMachine();
    const QStringList vaapi = ConverterJob::command(converter, "/in/a.mov", videoProbe(), "/out/a.mp4").fullArguments();
    EXPECT_EQ(vaapi.mid(0, 2), (QStringList {"-vaapi_device", "/dev/dri/renderD128"}));
    // Frames are scaled in software first, then turned into nv12 and uploaded, since h264_vaapi
    // takes frames that are already on the device.
    EXPECT_EQ(vaapi.value(vaapi.indexOf("-vf") + 1), Filters::maxHeightScale(480) + ",format=nv12,hwupload");
    EXPECT_EQ(vaapi.value(vaapi.indexOf("-c:v") + 1), "h264_vaapi");
    EXPECT_FALSE(vaapi.contains("-pix_fmt"));
    converter.hardware = false;
    // Turning hardware off outweighs the capabilities and gives back the software command,
    // argument for argument.
    EXPECT_EQ(ConverterJob::command(converter, "/in/a.mov", videoProbe(), "/out/a.mp4").fullArguments(), first.value(0));
}

TEST(JobContract, FilterGraphCommandsGetVaapiWhenTheMachineAllows)
{
    WatermarkJob::Settings watermark;
    MergeJob::Settings merge;
    // Reads watermark and merge by reference, so later changes to them show up in the next call.
    // The watermark command is item 0, the merge item 1.
    const auto graphs = [&] {
        const FFmpegCommand marked = WatermarkJob::videoCommand(watermark, "/in/a.mov", "/tmp/mark.png", videoProbe(), "/out/a.mp4");
        const FFmpegCommand joined = MergeJob::reencodeCommand(merge, {"/in/a.mov", "/in/b.mov"},
                                                               {videoProbe(), videoProbe()}, "/out/a-merged.mp4");
        return QList<FFmpegCommand> {marked, joined};
    };
    for (const FFmpegCommand& c : graphs()) {
        const QStringList a = c.fullArguments();
        EXPECT_FALSE(c.hardware.isVaapi());
        EXPECT_EQ(a.value(a.indexOf("-c:v") + 1), "libx264");
        EXPECT_FALSE(a.value(a.indexOf("-filter_complex") + 1).contains("hwupload"));
        EXPECT_FALSE(a.contains("-vaapi_device"));
    }
    watermark.encoders = vaapiMachine();
    merge.encoders = vaapiMachine();
    for (const FFmpegCommand& c : graphs()) {
        const QStringList a = c.fullArguments();
        EXPECT_TRUE(c.hardware.isVaapi());
        EXPECT_EQ(a.mid(0, 2), (QStringList {"-vaapi_device", "/dev/dri/renderD128"}));
        EXPECT_EQ(a.value(a.indexOf("-c:v") + 1), "h264_vaapi");
        // The upload is the last step before the mapped video label.
        EXPECT_TRUE(a.value(a.indexOf("-filter_complex") + 1).endsWith("format=nv12,hwupload[v]")) << a.join(' ').toStdString();
        // indexOf finds the first -map, so the video label has to be mapped before the sound.
        EXPECT_EQ(a.value(a.indexOf("-map") + 1), "[v]");
    }
    // Asked not to use the hardware: software even on a machine that has it.
    watermark.hardware = false;
    EXPECT_FALSE(graphs().value(0).hardware.isVaapi());
}

TEST(JobContract, PresetKeysAreTheKeysEachJobDeclares)
{
    const QList<std::pair<Tool, QStringList>> declared = {
        {Tool::converter, ConverterJob::settingsKeys},   {Tool::compressor, CompressorJob::settingsKeys},
        {Tool::trim, TrimJob::settingsKeys},             {Tool::merge, MergeJob::settingsKeys},
        {Tool::quickEdit, QuickEditJob::settingsKeys},   {Tool::watermark, WatermarkJob::settingsKeys},
        {Tool::gif, GifJob::settingsKeys},               {Tool::thumbnails, ThumbnailsJob::settingsKeys},
        {Tool::audio, AudioExtractorJob::settingsKeys},  {Tool::audioEditor, AudioEditorJob::settingsKeys},
        {Tool::crop, CropJob::settingsKeys},
    };
    for (const auto& [tool, keys] : declared) {
        // List equality covers order as well as content, so reordering one side alone fails.
        EXPECT_EQ(presetKeys(tool), keys) << rawValue(tool).toStdString();
        // Every key in the tool's own family, none twice.
        for (const QString& key : keys)
            EXPECT_EQ(keys.count(key), 1) << key.toStdString();
    }
    // These tools have no entry in the table above and are expected to have no preset keys.
    EXPECT_TRUE(presetKeys(Tool::info).isEmpty());
    EXPECT_TRUE(presetKeys(Tool::settings).isEmpty());
}
