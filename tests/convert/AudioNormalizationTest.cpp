// Both audio tools normalise loudness with one filter; it has to get through ffmpeg's
// format negotiation for every channel layout and every audio format.
#include "ConvertTestSupport.h"

#include "Engine/AudioEditorJob.h"
#include "Engine/AudioExtractorJob.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace ConvertTest;

TEST(AudioNormalization, EveryLayoutIntoEveryFormatEndsAt48kHz)
{
    struct Source { QString layout; int channels; };
    const Source sources[] = {{"mono", 1}, {"stereo", 2}, {"5.1", 6}};
    const QString formats[] = {"mp3", "m4a", "wav", "flac"};
    for (const Source& source : sources) {
        const QString input = TestSupport::makeMedia("norm " + source.layout + ".wav",
            {"-f", "lavfi", "-i", "sine=frequency=440:duration=1.5:sample_rate=44100", "-af",
             "aformat=channel_layouts=" + source.layout, "-c:a", "pcm_s16le"});
        for (const QString& format : formats) {
            AudioEditSettings edit;
            edit.normalize = true;
            edit.presetID = format;
            const JobPtr jobs[] = {AudioExtractorJob::batch({format, true}, {input}).first(),
                                   AudioEditorJob::make(edit, input, 0.25, 1.25)};
            for (const JobPtr& job : jobs) {
                const std::string what = job->title().toStdString() + " -> " + format.toStdString();
                ASSERT_EQ(runWork(job), std::nullopt) << what;
                EXPECT_EQ(TestSupport::probeEntry(job->output(), "stream=sample_rate", "a:0").trimmed(), "48000")
                    << what;
                // MP3 holds at most two channels, so 5.1 comes out as stereo there.
                const int channels = format == "mp3" ? std::min(source.channels, 2) : source.channels;
                EXPECT_EQ(TestSupport::probeEntry(job->output(), "stream=channels", "a:0").trimmed().toInt(), channels)
                    << what;
            }
        }
    }
}
