// Both audio tools normalise loudness with one filter; it has to get through ffmpeg's
// format negotiation for every channel layout into every audio format, with and
// without a seek (the editor seeks to the section).
#include "ConvertTestSupport.h"

#include "Engine/jobs/AudioEditorJob.h"
#include "Engine/jobs/AudioExtractorJob.h"
#include "TestSupport.h"

#include <QtConcurrent/QtConcurrentMap>
#include <gtest/gtest.h>

using namespace ConvertTest;

TEST(AudioNormalization, EveryLayoutIntoEveryFormatEndsAt48kHz)
{
    struct Case {
        JobPtr job;
        QString expected; // "sample rate\nchannels" of the result
        std::optional<QString> error;
        QString result;
    };
    struct Source { QString layout; int channels; };
    const Source sources[] = {{"mono", 1}, {"stereo", 2}, {"5.1", 6}};
    QList<Case> cases;
    for (const Source& source : sources) {
        const QString input = TestSupport::makeMedia("norm " + source.layout + ".wav",
            {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100", "-af",
             "aformat=channel_layouts=" + source.layout, "-c:a", "pcm_s16le"});
        for (const QString& format : {"mp3", "m4a", "wav", "flac"}) {
            // MP3 holds at most two channels, so 5.1 comes out as stereo there.
            const int channels = format == "mp3" ? std::min(source.channels, 2) : source.channels;
            const QString expected = "48000\n" + QString::number(channels);
            AudioEditSettings edit;
            edit.normalize = true;
            edit.presetID = format;
            cases.append({AudioExtractorJob::batch({format, true}, {input}).first(), expected});
            cases.append({AudioEditorJob::make(edit, input, 0.25, 0.75), expected});
        }
    }
    // loudnorm has a fixed start-up cost; the cases run side by side.
    QtConcurrent::blockingMap(cases, [](Case& c) {
        c.error = runWork(c.job);
        if (!c.error)
            c.result = TestSupport::probeEntry(c.job->output(), "stream=sample_rate,channels", "a:0");
    });
    for (const Case& c : cases) {
        const std::string what = c.job->title().toStdString() + " -> " + c.job->output().toStdString();
        EXPECT_EQ(c.error, std::nullopt) << what;
        EXPECT_EQ(c.result, c.expected) << what;
    }
}
