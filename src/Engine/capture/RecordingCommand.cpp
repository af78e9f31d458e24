#include "Engine/capture/RecordingCommand.h"

#include "Engine/ffmpeg/Filters.h"

#include <QDateTime>

QStringList RecordingCommand::record(const RecordingPlan& plan)
{
    const QString fps = QString::number(plan.fps);
    // Every input is stamped by the system clock: the grabber and the sound server do so
    // themselves, the cast's raw pictures as ffmpeg reads them. Kept on that one clock
    // (counted from the moment ffmpeg starts), picture and sound stay together however late
    // either input starts or falls behind.
    const qint64 origin = plan.clockOrigin > 0 ? plan.clockOrigin : QDateTime::currentMSecsSinceEpoch() * 1000;
    const QString offset = QString::asprintf("-%lld.%06lld", origin / 1000000, origin % 1000000);
    // Two raw frames at most wait for the encoder: a frame it isn't ready for is grabbed
    // later, and the gap is filled by repeating the picture before it (below). The frame
    // grabbed while ffmpeg looks at its inputs is dropped, so the movie starts when the
    // recording does, not while the other inputs are still opening.
    const QStringList videoInput {"-thread_queue_size", "2", "-fflags", "nobuffer", "-itsoffset", offset};
    // -y: the output is the recording's own hidden file, made empty beforehand.
    QStringList args {"-hide_banner", "-nostats", "-loglevel",     "error", "-y",
                      "-progress",    "pipe:1",   "-stats_period", "0.1",   "-copyts"};
    // The default sink's monitor is what the computer plays; the default source is the
    // microphone. The server hands the sound over every 20 ms (3840 bytes of its default
    // 48 kHz stereo) rather than in blocks of about two seconds, the last of which a stop
    // would lose. The sound opens first and the picture last: ffmpeg writes nothing until
    // every stream has begun, so a picture grabbed before the sound came would be held, then
    // repeated until it did (a frozen start). What the server heard before the first
    // picture is cut away when the recording is finished. Sound is never dropped: on a busy
    // machine minutes of it may wait here for the encoder (pictures wait in the grabber
    // instead, which then grabs less often).
    const QStringList soundInput {
        "-thread_queue_size", "8192", "-fragment_size", "3840", "-itsoffset", offset, "-f", "pulse"};
    QStringList names;
    if (plan.systemAudio) {
        args += soundInput + QStringList {"-i", "@DEFAULT_MONITOR@"};
        names << QStringLiteral("Computer sound");
    }
    if (plan.microphone) {
        args += soundInput + QStringList {"-i", "default"};
        names << QStringLiteral("Microphone");
    }
    const QString size = QStringLiteral("%1x%2").arg(plan.grabbedSize.width()).arg(plan.grabbedSize.height());
    args += videoInput;
    if (!plan.rawVideo.isEmpty()) {
        // The cast's pictures; "file:" keeps a ':' in the path a path.
        args += {"-use_wallclock_as_timestamps",
                 "1",
                 "-f",
                 "rawvideo",
                 "-pixel_format",
                 "bgr0",
                 "-video_size",
                 size,
                 "-framerate",
                 fps,
                 "-i",
                 QStringLiteral("file:") + plan.rawVideo};
    } else {
        args += {"-f", "x11grab", "-framerate", fps, "-draw_mouse", plan.cursor ? "1" : "0"};
        if (plan.windowID)
            args += {"-window_id", QStringLiteral("0x") + QString::number(*plan.windowID, 16)};
        else
            args += {
                "-video_size", size, "-grab_x", QString::number(plan.area.x()), "-grab_y", QString::number(plan.area.y())};
        args += {"-i", plan.grabberDisplay};
    }
    const QString picture = QStringLiteral("%1:v").arg(names.size());
    QString video = picture;
    QStringList graph;
    if ((plan.windowID && plan.rawVideo.isEmpty()) || plan.grabbedSize != plan.size) {
        // A window's odd sizes are cut to even ones; a picture grabbed at a higher pixel
        // scale is brought down to one pixel per point.
        const QString w = QString::number(plan.size.width()), h = QString::number(plan.size.height());
        graph << (plan.windowID && plan.grabbedSize == plan.size ? QStringLiteral("[%1]crop=%2:%3:0:0[v]").arg(picture, w, h)
                                                                 : QStringLiteral("[%1]scale=%2:%3[v]").arg(picture, w, h));
        video = QStringLiteral("[v]");
    }
    // Sound the server dropped while ffmpeg was busy comes back as silence, so what follows
    // keeps its time instead of moving up. The computer's sound and the microphone are
    // tracks of their own: mixed live, the mix waits on the later of the two, falls behind
    // on a busy machine, and what it hasn't mixed when "q" comes is lost.
    for (int i = 0; i < names.size(); ++i)
        graph << QStringLiteral("[%1:a]aresample=async=1[a%2]").arg(i).arg(i + 1);
    if (!graph.isEmpty())
        args << "-filter_complex" << graph.join(QLatin1Char(';'));
    args << "-map" << video;
    for (int i = 0; i < names.size(); ++i)
        args += {"-map", QStringLiteral("[a%1]").arg(i + 1), QStringLiteral("-metadata:s:a:%1").arg(i),
                 QStringLiteral("handler_name=") + names[i]};
    // Frames keep the times they were grabbed at, and only grabbed frames are encoded: a
    // picture the grabber missed while the encoder was busy shows the one before it for
    // longer. (Repeating it at a constant rate costs the encoder a whole frame each time, so
    // a machine that can't keep up falls further behind with every repeat.)
    args += {"-fps_mode", "vfr"};
    // The encoder hands every frame on at once, holding none back to look ahead, so the file
    // reaches the moment of a stop soon after it.
    if (plan.hevc)
        args += {"-c:v", "libx265", "-preset",      "ultrafast",       "-tune",  "zerolatency",
                 "-crf", "24",      "-x265-params", "log-level=error", "-tag:v", "hvc1"};
    else
        args += {"-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-crf", "20"};
    // A key frame every second starts a new fragment every second.
    args += {"-pix_fmt", "yuv420p", "-force_key_frames", "expr:gte(t,n_forced*1)"};
    if (!names.isEmpty())
        args += {"-c:a", "aac", "-b:a", "192k"};
    // Fragments of a quarter second instead of one index at the end: a cut-off file plays
    // up to the cut, and a stop sees how far each track has been written (RecordingFile).
    // The index goes out with the first fragment, once every track has begun; each track
    // keeps its place on the inputs' clock (seconds since `clockOrigin`), which the
    // finished copy cuts at the first picture and at the stop.
    args += {"-movflags",
             "+frag_keyframe+empty_moov+default_base_moof+delay_moov",
             "-frag_duration",
             "250000",
             "-flush_packets",
             "1",
             "-f",
             "mov",
             plan.output};
    return args;
}

QStringList RecordingCommand::finish(const QString& recording, double start, std::optional<double> end,
                                     const QString& output)
{
    // Times are on the recording's own timeline (-seek_timestamp), not from its start.
    QStringList args {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-seek_timestamp", "1",
                      "-ss", QString::number(start, 'f', 6)};
    if (end)
        args += {"-to", QString::number(*end, 'f', 6)};
    args += {"-i", QStringLiteral("file:") + recording, "-map", "0", "-c", "copy"};
    // The last picture stays up to the end: where the grabber fell behind, the next one came
    // after it. (Only the last frame's own length counts; the others last until the next.)
    // Times here count from the first picture.
    if (end)
        args += {"-bsf:v", Filters::holdLastFrameUntil(*end - start)};
    args += {"-avoid_negative_ts", "make_zero", "-f", "mov", QStringLiteral("file:") + output};
    return args;
}
