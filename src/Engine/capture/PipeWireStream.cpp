/*
 * Receives a screen cast as raw 32-bit video and keeps one picture, the newest, for readers on
 * other threads. open() builds loop, context, core and stream in that order, offers the formats it
 * can read and hands the callbacks to PipeWire's thread. There a format change sets the layout,
 * each round of buffers is reduced to its newest and copied into a QImage, and errors or a lost
 * connection end in one notice to the owner. Two locks divide the state: the loop's lock covers
 * the PipeWire objects and the owner's callbacks, the mutex only the picture and its number. The
 * destructor takes everything down in reverse.
 */
#include "Engine/capture/PipeWireStream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>

// Both listeners get a raw pointer to this object as their data, so it must stay at one address
// while they are attached. Moving the unique_ptr that holds it is fine.
struct PipeWireStream::Impl {
    Events events;
    int fps = 30;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener {};
    spa_hook streamListener {};

    // Written on PipeWire's thread only.
    spa_video_info_raw format {};
    bool haveFormat = false;
    bool streamed = false;
    bool endedSent = false;

    // Guards `latest` and `serial` as a pair, so a reader never gets a picture with another
    // picture's number.
    mutable std::mutex mutex;
    QImage latest;
    quint64 serial = 0;

    // The core and the stream can both report the same breakdown; the first reason wins and later
    // ones are dropped.
    void end(const QString& reason)
    {
        if (endedSent)
            return;
        endedSent = true;
        if (events.onEnded)
            events.onEnded(reason);
    }

    static void onCoreError(void* data, uint32_t id, int, int res, const char* message)
    {
        auto* self = static_cast<Impl*>(data);
        // Errors about other objects on the connection are passed over; only one on the core
        // itself ends the cast.
        if (id != PW_ID_CORE)
            return;
        if (res == -EPIPE)
            self->end(QStringLiteral("The desktop closed its screen-sharing connection."));
        else
            self->end(
                QStringLiteral("PipeWire reported an error: %1.").arg(QString::fromUtf8(message ? message : "unknown")));
    }

    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
    {
        auto* self = static_cast<Impl*>(data);
        // A stream also starts out unconnected, so that state counts as an end only after a
        // picture has been stored.
        if (state == PW_STREAM_STATE_ERROR)
            self->end(QStringLiteral("The screen-sharing stream failed: %1.")
                          .arg(QString::fromUtf8(error && *error ? error : "no reason given")));
        else if (state == PW_STREAM_STATE_UNCONNECTED && self->streamed)
            self->end(QStringLiteral("The desktop ended the screen share."));
    }

    static void onParamChanged(void* data, uint32_t id, const spa_pod* param)
    {
        auto* self = static_cast<Impl*>(data);
        // A null param means the format was cleared; the previous one stays in place until a new
        // one arrives.
        if (!param || id != SPA_PARAM_Format)
            return;
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
            || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_video_info_raw info {};
        if (spa_format_video_raw_parse(param, &info) < 0 || info.size.width == 0 || info.size.height == 0)
            return;
        self->format = info;
        // The owner hears of the first format only. A later one, as when a shared window is
        // resized, still replaces `format`, so copy() follows the new size and readers see it from
        // the picture itself.
        const bool first = !self->haveFormat;
        self->haveFormat = true;
        if (first && self->events.onFormat)
            self->events.onFormat(QSize(int(info.size.width), int(info.size.height)));

        // Plain memory we can read (never GPU buffers), and the crop the producer marks.
        uint8_t buffer[1024];
        // The builder writes both params into `buffer` and returns pointers into it, so the array
        // must outlive the update call below.
        spa_pod_builder b {};
        spa_pod_builder_init(&b, buffer, sizeof(buffer));
        const spa_pod* params[2];
        // The data types are a mask with one bit per type: MemPtr is 1 and MemFd is 2, so the
        // value is 2 | 4 = 6.
        params[0] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
                                       SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
        pw_stream_update_params(self->stream, params, 2);
    }

    static void onProcess(void* data)
    {
        auto* self = static_cast<Impl*>(data);
        // Only the newest buffer matters; older ones go straight back.
        pw_buffer* newest = nullptr;
        // With A, B and C waiting, taking B returns A and taking C returns B, which leaves C in
        // `newest`.
        while (pw_buffer* next = pw_stream_dequeue_buffer(self->stream)) {
            if (newest)
                pw_stream_queue_buffer(self->stream, newest);
            newest = next;
        }
        if (!newest)
            return;
        // The pixels are copied before the buffer goes back, since the producer may overwrite it
        // from then on. It goes back even when no picture came of it, or the stream would run out
        // of buffers.
        QImage frame = self->haveFormat ? self->copy(newest->buffer) : QImage();
        pw_stream_queue_buffer(self->stream, newest);
        if (frame.isNull())
            return;
        const QSize size = frame.size();
        {
            std::lock_guard lock(self->mutex);
            self->latest = std::move(frame);
            ++self->serial;
        }
        // Comes after the picture is stored and the mutex released, so onFirstFrame may call
        // latest() at once: it finds the picture and doesn't deadlock.
        if (!self->streamed) {
            self->streamed = true;
            if (self->events.onFirstFrame)
                self->events.onFirstFrame(size);
        }
    }

    // Returns a null image for a buffer that is empty, corrupted, too small or cropped to nothing;
    // onProcess then keeps the previous picture and its number.
    QImage copy(spa_buffer* buffer) const
    {
        if (!buffer || buffer->n_datas < 1)
            return {};
        const spa_data& plane = buffer->datas[0];
        if (!plane.data || !plane.chunk || plane.chunk->size == 0 || (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
            return {};
        const int width = int(format.size.width), height = int(format.size.height);
        // Without a usable stride the rows are taken as packed: 1920 pixels give 7680 bytes.
        const int stride = plane.chunk->stride > 0 ? plane.chunk->stride : width * 4;
        const quint64 offset = plane.chunk->offset % std::max<quint32>(plane.maxsize, 1);
        // The last row needs only its pixels, not a whole stride: 100x50 with a stride of 512
        // needs 512 * 49 + 400 = 25488 bytes, not 25600. The 64-bit sums can't wrap at the sizes
        // offered in open(), and a height of 0 was refused with the format.
        if (offset + quint64(stride) * quint64(height - 1) + quint64(width) * 4 > plane.maxsize)
            return {};
        const auto* base = static_cast<const uchar*>(plane.data) + offset;

        // The crop is intersected with the frame, so one that reaches past the edge can't lead the
        // loop outside the checked memory: 100 pixels wide at x = 1900 in a 1920 frame leaves 20.
        QRect valid(0, 0, width, height);
        if (auto* region
            = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
            region && spa_meta_region_is_valid(region))
            valid &= QRect(region->region.position.x, region->region.position.y, int(region->region.size.width),
                           int(region->region.size.height));
        if (valid.isEmpty())
            return {};

        // open() offers four layouts; the two not named here have blue first, which is already
        // Qt's order on a little-endian machine.
        const bool rgbOrder = format.format == SPA_VIDEO_FORMAT_RGBx || format.format == SPA_VIDEO_FORMAT_RGBA;
        QImage image(valid.size(), QImage::Format_RGB32);
        for (int y = 0; y < valid.height(); ++y) {
            // The stride counts bytes and is added before the cast; the crop's x counts pixels and
            // is added after it.
            const auto* in = reinterpret_cast<const quint32*>(base + qsizetype(valid.y() + y) * stride) + valid.x();
            auto* out = reinterpret_cast<quint32*>(image.scanLine(y));
            if (rgbOrder) {
                for (int x = 0; x < valid.width(); ++x) {
                    const quint32 p = in[x]; // bytes R G B X
                    // Swaps red and blue: bytes 10 20 30 read as 0x..302010 and come out as
                    // 0xff102030.
                    out[x] = 0xff000000u | ((p & 0xffu) << 16) | (p & 0xff00u) | ((p >> 16) & 0xffu);
                }
            } else {
                // Bytes B G R X: the padding byte may hold anything, Qt wants it opaque.
                for (int x = 0; x < valid.width(); ++x)
                    out[x] = in[x] | 0xff000000u;
            }
        }
        return image;
    }
};

namespace {

// Streams may be opened from several threads; call_once makes the later ones wait until PipeWire
// is ready.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

} // namespace

PipeWireStream::PipeWireStream(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{ }

std::unique_ptr<PipeWireStream> PipeWireStream::open(int fd, quint32 node, int fps, Events events, QString* error)
{
    static const pw_core_events coreEvents = {
        .version = PW_VERSION_CORE_EVENTS,
        .error = &Impl::onCoreError,
    };
    static const pw_stream_events streamEvents = {
        .version = PW_VERSION_STREAM_EVENTS,
        .state_changed = &Impl::onStateChanged,
        .param_changed = &Impl::onParamChanged,
        .process = &Impl::onProcess,
    };
    initialiseOnce();
    auto impl = std::make_unique<Impl>();
    impl->events = std::move(events);
    impl->fps = fps > 0 ? fps : 30;
    // Every failure uses up `fd`. Before the connect call it has to be closed here; afterwards
    // PipeWire owns it and callers pass -1, so it isn't closed twice.
    auto fail = [&](const QString& text, int ownedFd) -> std::unique_ptr<PipeWireStream> {
        if (ownedFd >= 0)
            ::close(ownedFd);
        if (error)
            *error = text;
        return nullptr;
    };
    impl->loop = pw_thread_loop_new("tarvel-cast", nullptr);
    if (!impl->loop)
        return fail(QStringLiteral("PipeWire couldn't start."), fd);
    // From here an early return runs the destructor, which copes with a half-built stream by
    // checking each pointer.
    std::unique_ptr<PipeWireStream> stream(new PipeWireStream(std::move(impl)));
    Impl* d = stream->d.get();
    d->context = pw_context_new(pw_thread_loop_get_loop(d->loop), nullptr, 0);
    if (!d->context)
        return fail(QStringLiteral("PipeWire couldn't start."), fd);
    if (pw_thread_loop_start(d->loop) < 0)
        return fail(QStringLiteral("PipeWire couldn't start."), fd);

    // The loop is already running, so its objects may be touched only under its lock. Holding it
    // until the stream is connected also keeps callbacks from seeing a half-built Impl.
    pw_thread_loop_lock(d->loop);
    d->core = pw_context_connect_fd(d->context, fd, nullptr, 0); // takes the descriptor
    if (!d->core) {
        // Unlock before failing: the destructor joins the loop's thread, which may be waiting for
        // this lock.
        pw_thread_loop_unlock(d->loop);
        return fail(QStringLiteral("Couldn't connect to the desktop's PipeWire screen share."), -1);
    }
    pw_core_add_listener(d->core, &d->coreListener, &coreEvents, d);
    d->stream = pw_stream_new(d->core, "Tarvel screen capture",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!d->stream) {
        pw_thread_loop_unlock(d->loop);
        return fail(QStringLiteral("Couldn't open the desktop's screen-sharing stream."), -1);
    }
    pw_stream_add_listener(d->stream, &d->streamListener, &streamEvents, d);

    uint8_t buffer[1024];
    spa_pod_builder b {};
    spa_pod_builder_init(&b, buffer, sizeof(buffer));
    spa_rectangle defaultSize {1920, 1080}, minSize {1, 1}, maxSize {16384, 16384};
    spa_fraction defaultRate {uint32_t(d->fps), 1}, minRate {0, 1}, maxRate {1000, 1};
    const spa_pod* params[1];
    // The first of the five format values is the preferred one, so BGRx appears twice. Any format
    // added here needs 4 bytes per pixel and a matching case in copy(). The minimum rate of 0/1
    // admits streams with a variable rate.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
                               SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
    // MAP_BUFFERS gives copy() a readable pointer even for memory passed as a descriptor. Without
    // the RT_PROCESS flag onProcess runs on the loop's thread, which is why the fields it shares
    // with the other callbacks need no mutex.
    const int rc = pw_stream_connect(d->stream, PW_DIRECTION_INPUT, node,
                                     pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(d->loop);
    if (rc < 0)
        return fail(QStringLiteral("Couldn't connect to the screen-sharing stream: %1.")
                        .arg(QString::fromLocal8Bit(std::strerror(-rc))),
                    -1);
    return stream;
}

// Listeners go before the objects they watch, and the stream before its core. The lock must be
// released before the stop, which joins the thread; for the same reason this must not run on
// PipeWire's thread.
PipeWireStream::~PipeWireStream()
{
    if (!d || !d->loop)
        return;
    pw_thread_loop_lock(d->loop);
    d->events = {}; // nothing reaches the owner from here on
    if (d->stream) {
        spa_hook_remove(&d->streamListener);
        pw_stream_disconnect(d->stream);
        pw_stream_destroy(d->stream);
    }
    if (d->core) {
        spa_hook_remove(&d->coreListener);
        pw_core_disconnect(d->core);
    }
    pw_thread_loop_unlock(d->loop);
    pw_thread_loop_stop(d->loop);
    if (d->context)
        pw_context_destroy(d->context);
    pw_thread_loop_destroy(d->loop);
}

// Callbacks run with the loop's lock held, so taking it waits for one in progress; once this
// returns none is running and none will follow.
void PipeWireStream::silence()
{
    pw_thread_loop_lock(d->loop);
    d->events = {};
    pw_thread_loop_unlock(d->loop);
}

// Returning the image shares its pixels instead of copying them. onProcess puts a new image in
// place and never draws into the old one, so a picture handed out stays as it was.
QImage PipeWireStream::latest(quint64* serial) const
{
    std::lock_guard lock(d->mutex);
    if (serial)
        *serial = d->serial;
    return d->latest;
}
