/*
 * Checks that the private desktop can serve capture tests: a window must be visible in a grabbed
 * image, and the portals must hand out a working screen cast and a screenshot. A cast runs through
 * CastSession, which makes three portal requests in order, each waiting on its own
 * RawPortalRequest, and then fetches a PipeWire descriptor. FrameReader reads the stream through
 * that descriptor on PipeWire's loop thread, while the test polls a copy of what the newest frame
 * held. Portal answers arrive as D-Bus signals on the test's own thread, so its event loop has to
 * run during each wait.
 */
#include "WaylandDesktop.h"

#include "TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#ifdef TARVEL_TEST_PIPEWIRE
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#endif

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Fails the test, rather than skipping it, when the desktop did not come up. GTEST_FAIL returns
// from the enclosing function, so this belongs directly in a test body, ahead of any window or
// portal call.
#define REQUIRE_DESKTOP()                                                                                         \
    if (!WaylandDesktop::ready())                                                                                      \
    GTEST_FAIL() << "no Wayland test desktop: " << WaylandDesktop::failure().toStdString()

// Allows each channel to be off by 2, so a red of 253 passes for 255 and 252 does not. Alpha is
// ignored, and a default QColor counts as black.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

} // namespace

// One portal request: subscribes to the Response on the path the portal will use for our
// handle_token before the call is made, so the answer can't be missed.
class RawPortalRequest : public QObject {
    Q_OBJECT
public:
    // The random part of the token keeps requests on one connection from sharing a path. Id128
    // gives bare hex digits, which matters because the token becomes an element of a D-Bus object
    // path, where dashes and braces are not allowed.
    RawPortalRequest()
        : token(QStringLiteral("tarvel_") + QUuid::createUuid().toString(QUuid::Id128).left(12))
    {
        // The portal builds the request path from the caller's unique bus name without its colon
        // and with dots turned into underscores: ":1.42" gives "1_42", and the path ends in
        // "/request/1_42/" plus the token.
        QString sender = QDBusConnection::sessionBus().baseService().mid(1);
        sender.replace('.', '_');
        path = kPortalPath + "/request/" + sender + '/' + token;
        // The empty service name accepts the signal from any sender; the path alone picks out this
        // request. The slot is matched by its text signature, so onResponse, this call and the one
        // in the destructor must change together.
        QDBusConnection::sessionBus().connect(QString(), path, QStringLiteral("org.freedesktop.portal.Request"),
                                              QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }
    ~RawPortalRequest() override
    {
        QDBusConnection::sessionBus().disconnect(QString(), path, QStringLiteral("org.freedesktop.portal.Request"),
                                                 QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }
    // The call's reply must be the request path we listen on; then waits for the answer.
    bool await(const QDBusMessage& reply)
    {
        // The method reply only says that the request was accepted, while the outcome comes later
        // with the signal. An error reply means there will be no signal, so this returns at once.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            error = reply.errorMessage();
            return false;
        }
        const QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
        // With a different path the answer would go where nobody listens, and the wait below would
        // use up its 30 seconds before failing with a less useful message.
        if (handle != path) {
            error = "unexpected request path " + handle;
            return false;
        }
        if (!TestSupport::waitUntil([&] { return answered; }, 30000))
            error = QStringLiteral("no response");
        // Code 0 is the portal's success; a refusal or a cancelled dialog gives another code, for
        // which onResponse has already set the error text. The results are worth reading only
        // after true.
        return answered && response == 0;
    }

    QString token;
    QString path;
    bool answered = false;
    // Not a code the portal sends, so a request without an answer can't pass for a successful one.
    uint response = 99;
    QVariantMap results;
    QString error;

public slots:
    void onResponse(uint code, const QVariantMap& values)
    {
        answered = true;
        response = code;
        results = values;
        if (code != 0)
            error = QStringLiteral("response %1").arg(code);
    }
};

namespace {

struct Stream {
    uint node = 0;
    QVariantMap properties;
};

// a(ua{sv})
QList<Stream> streamsOf(const QVariant& value)
{
    QList<Stream> streams;
    // QtDBus leaves nested types it has no registered conversion for as a QDBusArgument. It is a
    // cursor over the message, so the reads must follow the signature exactly: array, structure,
    // node id, property map.
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        Stream s;
        arg.beginStructure();
        arg >> s.node >> s.properties;
        arg.endStructure();
        streams.append(s);
    }
    arg.endArray();
    return streams;
}

// (ii)
QPoint pairOf(const QVariant& value)
{
    // Serves both the "size" and the "position" of a stream, so a size of 1280 by 720 comes back
    // as QPoint(1280, 720).
    int a = 0, b = 0;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginStructure();
    arg >> a >> b;
    arg.endStructure();
    return {a, b};
}

QVariant portalProperty(const QString& interface, const QString& name)
{
    QDBusInterface props(kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"));
    const QDBusReply<QDBusVariant> reply = props.call(QStringLiteral("Get"), interface, name);
    // A failed read gives an invalid variant, whose toUInt() is 0: callers then see no capability
    // bits and a version too low to pass.
    return reply.isValid() ? reply.value().variant() : QVariant();
}

// One screen-cast session through to its PipeWire stream.
struct CastSession {
    // Object path of the session, empty until CreateSession has succeeded; the destructor goes by
    // it to tell whether there is a session to close.
    QString handle;
    QList<Stream> streams;
    QString restoreToken;
    QVariantMap startResults;
    // Holds the descriptor open for as long as this object lives; FrameReader works on a
    // duplicate.
    QDBusUnixFileDescriptor remote;
    QString error;

    // Each step needs the one before it, and the first failure stops the sequence with the name of
    // the step in error. The returns use the comma operator: they set error, then give false. An
    // empty restoreFrom asks for a fresh session.
    bool open(const QString& restoreFrom = {})
    {
        QDBusInterface cast(kPortal, kPortalPath, QStringLiteral("org.freedesktop.portal.ScreenCast"));
        {
            RawPortalRequest request;
            const QVariantMap options {{"handle_token", request.token},
                                       {"session_handle_token", QStringLiteral("tarvel_session_") + request.token}};
            if (!request.await(cast.call(QStringLiteral("CreateSession"), options)))
                return error = "CreateSession: " + request.error, false;
            // The handle is accepted both as an object path and as a plain string.
            const QVariant h = request.results.value(QStringLiteral("session_handle"));
            handle = h.canConvert<QDBusObjectPath>() ? h.value<QDBusObjectPath>().path() : h.toString();
        }
        {
            RawPortalRequest request;
            // Asks for one monitor and a grant that lasts until it is revoked, which is what makes
            // Start return a restore token. The u suffixes matter, since the portal expects uint32
            // values and a plain 1 would travel as int32.
            QVariantMap options {{"handle_token", request.token}, {"types", 1u}, {"multiple", false}, {"persist_mode", 2u}};
            // The property is a bit mask and 2 is the cursor drawn into the frames. With a mask of
            // 3 the mode is requested; with 1 the option is left out, because asking for a mode
            // that isn't offered is an error.
            if (portalProperty(QStringLiteral("org.freedesktop.portal.ScreenCast"), QStringLiteral("AvailableCursorModes"))
                    .toUInt()
                & 2u)
                options.insert(QStringLiteral("cursor_mode"), 2u);
            if (!restoreFrom.isEmpty())
                options.insert(QStringLiteral("restore_token"), restoreFrom);
            if (!request.await(cast.call(QStringLiteral("SelectSources"), QVariant::fromValue(QDBusObjectPath(handle)),
                                         options)))
                return error = "SelectSources: " + request.error, false;
        }
        {
            RawPortalRequest request;
            if (!request.await(cast.call(QStringLiteral("Start"), QVariant::fromValue(QDBusObjectPath(handle)), QString(),
                                         QVariantMap {{"handle_token", request.token}})))
                return error = "Start: " + request.error, false;
            startResults = request.results;
            streams = streamsOf(request.results.value(QStringLiteral("streams")));
            restoreToken = request.results.value(QStringLiteral("restore_token")).toString();
        }
        // Unlike the three calls above, this one answers directly in its reply, so it needs no
        // request object. It works only on a session that has been started.
        const QDBusReply<QDBusUnixFileDescriptor> fd =
            cast.call(QStringLiteral("OpenPipeWireRemote"), QVariant::fromValue(QDBusObjectPath(handle)), QVariantMap());
        if (!fd.isValid())
            return error = "OpenPipeWireRemote: " + fd.error().message(), false;
        remote = fd.value();
        return true;
    }
    // Also closes a session whose later steps failed. Anything reading the stream should be gone
    // by then: the test declares its FrameReader after the session, so the reader is destroyed
    // first.
    ~CastSession()
    {
        if (!handle.isEmpty())
            QDBusInterface(kPortal, handle, QStringLiteral("org.freedesktop.portal.Session")).call(QStringLiteral("Close"));
    }
};

// The PipeWire objects of the private daemon, as pw-dump lists them.
QJsonArray pipeWireObjects()
{
    QProcess dump;
    dump.start(QStringLiteral("pw-dump"), {});
    // If pw-dump is missing or takes longer than 20 seconds, the output doesn't parse and the
    // array is empty, which the caller notices as a node it can't find.
    dump.waitForFinished(20000);
    return QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
}

#ifdef TARVEL_TEST_PIPEWIRE
// Reads one portal stream through the remote the portal handed out, as an app would: the
// newest frame's centre colour, its buffer type and format.
class FrameReader {
public:
    struct Seen {
        int frames = 0;
        QColor centre;
        QSize size;
        uint32_t format = 0;
        uint32_t dataType = 0;
    };

    FrameReader(const QDBusUnixFileDescriptor& remote, uint node)
    {
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("tarvel-test-frames", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        pw_thread_loop_start(m_loop);
        // The loop thread is already running, so the core and stream are set up under its lock; no
        // callback can run on a half-built reader before the unlock.
        pw_thread_loop_lock(m_loop);
        // PipeWire takes over the descriptor it is given and closes it, hence the duplicate. It is
        // numbered 3 or higher, clear of the standard streams, and is not inherited by programs
        // started later. If the connection fails there is no stream, and seen() stays at its
        // defaults.
        m_core = pw_context_connect_fd(m_context, ::fcntl(remote.fileDescriptor(), F_DUPFD_CLOEXEC, 3), nullptr, 0);
        if (m_core) {
            m_stream = pw_stream_new(m_core, "tarvel-test-frames",
                                     pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                       PW_KEY_MEDIA_ROLE, "Screen", nullptr));
            pw_stream_add_listener(m_stream, &m_listener, &kEvents, this);
            uint8_t buffer[1024];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
            spa_rectangle size = SPA_RECTANGLE(1280, 720), minSize = SPA_RECTANGLE(1, 1), maxSize = SPA_RECTANGLE(8192, 8192);
            spa_fraction rate = SPA_FRACTION(0, 1), minRate = SPA_FRACTION(0, 1), maxRate = SPA_FRACTION(1000, 1);
            // The first value of a choice is its default, so BGRx is listed twice: 5 values are
            // the default plus 4 alternatives. All four formats take 4 bytes a pixel, which
            // process() relies on. The default rate of 0/1 stands for a variable frame rate.
            const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                                       SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA),
                SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize),
                SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)))};
            // MAP_BUFFERS has PipeWire map shared memory into this process; without it process()
            // would find no data pointer to read the pixel from.
            pw_stream_connect(m_stream, PW_DIRECTION_INPUT, node,
                              pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        }
        pw_thread_loop_unlock(m_loop);
    }
    ~FrameReader()
    {
        pw_thread_loop_lock(m_loop);
        if (m_stream)
            pw_stream_destroy(m_stream);
        if (m_core)
            pw_core_disconnect(m_core);
        // The lock must be released before the stop, which waits for the loop thread to end, and
        // that thread may need the lock to get there. The context uses the loop, so it goes before
        // the loop does.
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }
    Seen seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    static void paramChanged(void* data, uint32_t id, const spa_pod* param)
    {
        auto* self = static_cast<FrameReader*>(data);
        // Other parameters come through here too, and a null one means the format was cleared; in
        // both cases the last format is kept.
        if (id != SPA_PARAM_Format || !param)
            return;
        spa_video_info_raw info {};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        std::lock_guard lock(self->m_mutex);
        self->m_format = info;
    }
    static void process(void* data)
    {
        auto* self = static_cast<FrameReader*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(self->m_stream);
        if (!b)
            return;
        const spa_data& d = b->buffer->datas[0];
        std::lock_guard lock(self->m_mutex);
        const spa_video_info_raw& f = self->m_format;
        // Falls back to tightly packed rows when the chunk gives no stride: a width of 1280 makes
        // 5120 bytes.
        const uint32_t stride = d.chunk->stride > 0 ? uint32_t(d.chunk->stride) : f.size.width * 4;
        // Byte position of the centre pixel. At 1280 by 720 with a stride of 5120 and no offset
        // this is 360 * 5120 + 640 * 4 = 1845760. The sum is done in 64 bits so that a large
        // stride can't wrap it past the bounds check below.
        const uint64_t at = uint64_t(d.chunk->offset) + uint64_t(f.size.height / 2) * stride + (f.size.width / 2) * 4;
        // Buffers without data, with an empty chunk or too small for the pixel leave the last good
        // frame in place.
        if (d.data && d.chunk->size > 0 && at + 4 <= d.maxsize) {
            const auto* p = static_cast<const uint8_t*>(d.data) + at;
            // The names give the order of bytes in memory: in the BGR formats blue comes first and
            // red is p[2].
            const bool bgr = f.format == SPA_VIDEO_FORMAT_BGRx || f.format == SPA_VIDEO_FORMAT_BGRA;
            self->m_seen.centre = bgr ? QColor(p[2], p[1], p[0]) : QColor(p[0], p[1], p[2]);
            self->m_seen.size = QSize(int(f.size.width), int(f.size.height));
            self->m_seen.format = f.format;
            self->m_seen.dataType = d.type;
            ++self->m_seen.frames;
        }
        // Reached for skipped frames as well: a buffer that isn't queued again is lost to the
        // stream, which would soon have none left to fill.
        pw_stream_queue_buffer(self->m_stream, b);
    }

    // Static because the listener keeps a pointer to this table rather than a copy.
    static constexpr pw_stream_events kEvents {
        .version = PW_VERSION_STREAM_EVENTS, .param_changed = paramChanged, .process = process};
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook m_listener {};
    // Guards m_format and m_seen, which the callbacks write on the loop thread while the test
    // reads m_seen from its own.
    std::mutex m_mutex;
    spa_video_info_raw m_format {};
    Seen m_seen;
};
#endif

TEST(WaylandDesktop, ShowsAWindowThatGrimSees)
{
    REQUIRE_DESKTOP();
    // The handle has to stay in a variable: the window ends with it, and the grab below would miss
    // it.
    const auto window = WaylandDesktop::openWindow(Qt::red);
    ASSERT_TRUE(window->shown);
    const QImage shot = WaylandDesktop::grabOutput();
    ASSERT_EQ(shot.size(), WaylandDesktop::outputSize());
    EXPECT_TRUE(near(shot.pixelColor(shot.width() / 2, shot.height() / 2), Qt::red));
    EXPECT_TRUE(near(shot.pixelColor(5, 5), Qt::red)); // full screen
}

// The portal path a Wayland capture takes, headless and without a single prompt.
TEST(WaylandDesktop, PortalsCastAndShootWithoutPrompts)
{
    REQUIRE_DESKTOP();
    // The colour the final screenshot should show; it changes when a second window covers this
    // one.
    QColor onTop(0, 0, 255);
    const auto window = WaylandDesktop::openWindow(onTop);
    ASSERT_TRUE(window->shown);
    const QString cast = QStringLiteral("org.freedesktop.portal.ScreenCast");
    EXPECT_GE(portalProperty(cast, QStringLiteral("version")).toUInt(), 4u); // persist_mode and restore tokens
    EXPECT_TRUE(portalProperty(cast, QStringLiteral("AvailableSourceTypes")).toUInt() & 1u); // monitors

    CastSession first;
    ASSERT_TRUE(first.open()) << first.error.toStdString();
    ASSERT_EQ(first.streams.size(), 1);
    const Stream& stream = first.streams.first();
    EXPECT_GT(stream.node, 0u);
    const QPoint size = pairOf(stream.properties.value(QStringLiteral("size")));
    EXPECT_EQ(QSize(size.x(), size.y()), WaylandDesktop::outputSize());
    EXPECT_EQ(pairOf(stream.properties.value(QStringLiteral("position"))), QPoint(0, 0));
    // (xdpw 0.7 gives source_type 2, "window", for an output: nothing to rely on.)
    ASSERT_TRUE(first.remote.isValid());
    struct stat st {};
    ASSERT_EQ(::fstat(first.remote.fileDescriptor(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_FALSE(first.restoreToken.isEmpty());

    // The stream's node is a video source on the private PipeWire.
    bool found = false;
    // The check on the media class runs only for a matching node, so found is what catches a list
    // without one.
    for (const QJsonValue& object : pipeWireObjects())
        if (uint(object[QStringLiteral("id")].toInt()) == stream.node) {
            found = true;
            EXPECT_EQ(object[QStringLiteral("info")][QStringLiteral("props")][QStringLiteral("media.class")].toString(),
                      QStringLiteral("Video/Source"));
        }
    EXPECT_TRUE(found);

#ifdef TARVEL_TEST_PIPEWIRE
    // Frames arrive through the remote: a new window shows up in the stream (a still screen
    // sends nothing, so the window is what starts the frames).
    FrameReader reader(first.remote, stream.node);
    // Opened after the reader has connected, so that the change it makes on the screen falls
    // within the stream.
    const auto green = WaylandDesktop::openWindow(QColor(0, 255, 0));
    ASSERT_TRUE(green->shown);
    // Frames of the blue window may come first, so this polls until the centre turns green. Before
    // any frame the centre counts as black and can't match.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return near(reader.seen().centre, QColor(0, 255, 0)); }, 30000));
    const FrameReader::Seen seen = reader.seen();
    EXPECT_EQ(seen.size, WaylandDesktop::outputSize());
    EXPECT_EQ(seen.format, uint32_t(SPA_VIDEO_FORMAT_BGRx));
    EXPECT_EQ(seen.dataType, uint32_t(SPA_DATA_MemFd)); // shared memory: this desktop has no GPU
    onTop = QColor(0, 255, 0);
#endif

    // A second session with the token picks the same output without asking.
    CastSession second;
    ASSERT_TRUE(second.open(first.restoreToken)) << second.error.toStdString();
    ASSERT_EQ(second.streams.size(), 1);
    EXPECT_GT(second.streams.first().node, 0u);
    // Restoring uses up a token, so the portal has to hand out a new one for the next session.
    EXPECT_FALSE(second.restoreToken.isEmpty());

    // A screenshot without interaction: a PNG of the output.
    WaylandDesktop::ScreenshotLock lock;
    RawPortalRequest shot;
    QDBusInterface screenshot(kPortal, kPortalPath, QStringLiteral("org.freedesktop.portal.Screenshot"));
    // The empty string means there is no parent window for a dialog to attach to.
    ASSERT_TRUE(shot.await(screenshot.call(QStringLiteral("Screenshot"), QString(),
                                           QVariantMap {{"handle_token", shot.token}, {"interactive", false}})))
        << shot.error.toStdString();
    const QUrl uri(shot.results.value(QStringLiteral("uri")).toString());
    ASSERT_TRUE(uri.isLocalFile()) << uri.toString().toStdString();
    QImage image(uri.toLocalFile());
    ASSERT_EQ(image.size(), WaylandDesktop::outputSize());
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), onTop));
    // The image is already in memory, and the screenshot lock is held to the end of the test, so
    // the removal can't take away another test's file.
    QFile::remove(uri.toLocalFile());
    EXPECT_EQ(WaylandDesktop::accessDialogs(), 0); // nobody was asked
}

} // namespace

#include "WaylandDesktopTest.moc"
