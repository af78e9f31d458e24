/*
 * Runs a screen share through the desktop portal's D-Bus interface and hands its pictures to
 * readers. Control moves as a chain of asynchronous steps: start() checks what the desktop offers,
 * then a session is created, its sources are selected, the cast is started, and a PipeWire socket
 * is opened, with the next step begun from the answer to the one before. Stream events are queued
 * back to the session's own thread, where two timers cover a stream that doesn't start and a
 * screen that sends no picture. m_done marks the end, and late answers check it before acting.
 * Readers get pictures from the stream, or from a screenshot stored behind a mutex until the
 * stream has one.
 */
#include "Engine/capture/ScreenCastSession.h"

#include "Engine/capture/PipeWireStream.h"
#include "Engine/capture/PortalRequest.h"
#include "Engine/capture/PortalScreenshot.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <mutex>
#include <optional>

namespace {

const QString castInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// How long the desktop may take to start the stream once it is open.
constexpr int formatLimitMs = 10000;
// How long a first picture may take before a still screen is assumed.
constexpr int seedWaitMs = 700;

// Bit flags: they are tested with & against the masks the desktop reports, and sent singly as the
// choice.
enum SourceType : uint { monitorSource = 1, windowSource = 2 };
enum CursorMode : uint { hiddenCursor = 1, embeddedCursor = 2 };
constexpr uint persistUntilRevoked = 2;

struct StreamInfo {
    quint32 node = 0;
    QRect rect; // empty when the desktop doesn't say
};

// An (ii) pair of the stream's properties.
std::optional<QPoint> pair(const QVariant& value)
{
    // A property the desktop left out arrives as an invalid variant and ends here, so callers can
    // look up optional keys without checking first.
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    // The const matters: QDBusArgument reads through its const overloads of beginStructure() and
    // beginArray(), while the non-const ones are for writing.
    const QDBusArgument argument = value.value<QDBusArgument>();
    int a = 0, b = 0;
    argument.beginStructure();
    argument >> a >> b;
    argument.endStructure();
    return QPoint(a, b);
}

// The first stream from Start's "streams" (a(ua{sv})).
std::optional<StreamInfo> firstStream(const QVariant& streams)
{
    if (!streams.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument list = streams.value<QDBusArgument>();
    std::optional<StreamInfo> first;
    list.beginArray();
    while (!list.atEnd()) {
        StreamInfo info;
        QVariantMap properties;
        list.beginStructure();
        list >> info.node >> properties;
        list.endStructure();
        const std::optional<QPoint> position = pair(properties.value(QStringLiteral("position")));
        const std::optional<QPoint> size = pair(properties.value(QStringLiteral("size")));
        // A size is enough for a rectangle, placed at 0,0 when no position came; a position alone
        // leaves it empty. Position (1920, 0) with size (2560, 1440) gives the right-hand screen
        // of a desktop whose left one is 1920 wide.
        if (size)
            info.rect = QRect(position.value_or(QPoint()), QSize(size->x(), size->y()));
        // Later entries are still read, though dropped, so that the array is walked to its end
        // before endArray().
        if (!first)
            first = info;
    }
    list.endArray();
    return first;
}

// Gives 0 both for a property that can't be read and for one that is 0; callers treat the two
// alike, as nothing offered.
uint uintProperty(const QString& name)
{
    const std::optional<QVariant> value = PortalRequest::property(castInterface, name);
    return value ? value->toUInt() : 0;
}

} // namespace

// Held through a shared pointer by the session and by the functions from pictures(), so it
// outlives the session as long as a reader remains. The mutex is needed because those readers may
// be on other threads.
struct ScreenCastSession::Seed {
    std::mutex mutex;
    QImage picture;
};

ScreenCastSession::ScreenCastSession(QObject* parent)
    : QObject(parent),
      m_seed(std::make_shared<Seed>())
{
    m_formatLimit.setSingleShot(true);
    m_formatLimit.setInterval(formatLimitMs);
    connect(&m_formatLimit, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("The desktop's screen-sharing stream didn't start.")); });
    m_seedWait.setSingleShot(true);
    m_seedWait.setInterval(seedWaitMs);
    connect(&m_seedWait, &QTimer::timeout, this, &ScreenCastSession::seedFromScreenshot);
}

ScreenCastSession::~ScreenCastSession()
{
    close();
}

uint ScreenCastSession::availableSourceTypes()
{
    return uintProperty(QStringLiteral("AvailableSourceTypes"));
}

uint ScreenCastSession::availableCursorModes()
{
    return uintProperty(QStringLiteral("AvailableCursorModes"));
}

uint ScreenCastSession::version()
{
    return uintProperty(QStringLiteral("version"));
}

void ScreenCastSession::start(const Options& options)
{
    // m_started is never reset, so a session can't be reused after it fails or ends.
    if (m_started)
        return;
    m_started = true;
    m_options = options;
    const uint types = availableSourceTypes();
    if (types == 0)
        return fail(QStringLiteral("The desktop's screen-sharing service (xdg-desktop-portal) isn't running."));
    if (options.window && !(types & windowSource))
        return fail(QStringLiteral("This desktop shares whole screens only, not single windows."));
    createSession();
}

// An answer that comes in after the session is over returns false silently, since its end has been
// dealt with. Code 1 is reported as the user's cancelling; other non-zero codes are failures, with
// `step` completing the sentence "The desktop couldn't …".
bool ScreenCastSession::accepted(uint code, const QString& error, const QString& step)
{
    if (m_done)
        return false;
    if (code == 0)
        return true;
    if (code == 1)
        fail(QStringLiteral("Capture cancelled."), true);
    else if (!error.isEmpty())
        fail(QStringLiteral("The desktop couldn't %1 (%2).").arg(step, error));
    else
        fail(QStringLiteral("The desktop couldn't %1.").arg(step));
    return false;
}

void ScreenCastSession::createSession()
{
    PortalRequest::call(castInterface, QStringLiteral("CreateSession"), {},
                        {{QStringLiteral("session_handle_token"), PortalRequest::token()}}, this,
                        [this](uint code, const QVariantMap& results, const QString& error) {
                            if (!accepted(code, error, QStringLiteral("start a screen-sharing session")))
                                return;
                            m_session = results.value(QStringLiteral("session_handle")).toString();
                            if (m_session.isEmpty())
                                return fail(QStringLiteral("The desktop started no screen-sharing session."));
                            // Subscribed before the next step, so a session the desktop closes
                            // while its chooser is open is noticed too.
                            QDBusConnection::sessionBus().connect(PortalRequest::service, m_session, sessionInterface,
                                                                  QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
                            selectSources();
                        });
}

void ScreenCastSession::selectSources()
{
    QVariantMap options {{QStringLiteral("types"), uint(m_options.window ? windowSource : monitorSource)},
                         {QStringLiteral("multiple"), false}};
    // The pointer is drawn in only if wanted and offered; otherwise the hidden mode is asked for.
    // With modes 3, a wanted pointer gives 2 and an unwanted one 1. If neither branch fits, as
    // with modes 2 and no pointer wanted, the option is left out and the desktop uses its default.
    const uint cursorModes = availableCursorModes();
    uint cursor = 0;
    if (m_options.cursor && (cursorModes & embeddedCursor))
        cursor = embeddedCursor;
    else if (cursorModes & hiddenCursor)
        cursor = hiddenCursor;
    if (cursor)
        options.insert(QStringLiteral("cursor_mode"), cursor);
    // Remembered until the user takes it back: the next cast asks nothing.
    if (version() >= 4) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (!m_options.restoreToken.isEmpty())
            options.insert(QStringLiteral("restore_token"), m_options.restoreToken);
    }
    PortalRequest::call(castInterface, QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(m_session))},
                        options, this, [this](uint code, const QVariantMap&, const QString& error) {
                            if (accepted(code, error, QStringLiteral("choose what to share")))
                                startCast();
                        });
}

void ScreenCastSession::startCast()
{
    PortalRequest::call(castInterface, QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(m_session)), QString()},
                        {}, this, [this](uint code, const QVariantMap& results, const QString& error) {
                            if (!accepted(code, error, QStringLiteral("start sharing the screen")))
                                return;
                            // restoreToken() is empty until this answer arrives.
                            m_restoreToken = results.value(QStringLiteral("restore_token")).toString();
                            const std::optional<StreamInfo> stream = firstStream(results.value(QStringLiteral("streams")));
                            if (!stream)
                                return fail(QStringLiteral("The desktop shared nothing."));
                            // Kept for cutting this screen out of a screenshot in
                            // seedFromScreenshot().
                            m_streamRect = stream->rect;
                            openStream(stream->node);
                        });
}

void ScreenCastSession::openStream(quint32 node)
{
    QDBusMessage message = QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath, castInterface,
                                                          QStringLiteral("OpenPipeWireRemote"));
    // This portal method returns the descriptor in its own reply rather than through a request
    // object, hence the plain pending call.
    message.setArguments({QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap()});
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, node] {
        watcher->deleteLater();
        if (m_done)
            return;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError() || !reply.value().isValid())
            return fail(QStringLiteral("Couldn't open the screen-sharing connection (%1).")
                            .arg(reply.isError() ? reply.error().message() : QStringLiteral("no socket")));
        // The reply keeps its own descriptor; PipeWire takes a copy.
        const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        // The copy is numbered 3 or higher, clear of the standard streams, and closes on exec so
        // that child programs don't inherit it.
        if (fd < 0)
            return fail(QStringLiteral("Couldn't open the screen-sharing connection."));
        // The three handlers do no work where they are called: they queue it to this object's
        // thread. Each queued part checks m_done again, because close() may have run between the
        // queueing and the call.
        PipeWireStream::Events events;
        events.onFormat = [this](QSize size) {
            QMetaObject::invokeMethod(
                this,
                [this, size] {
                    // A later format change is ignored, so `streaming` is emitted once.
                    if (m_done || m_streaming)
                        return;
                    m_streaming = true;
                    m_formatLimit.stop();
                    if (!m_havePicture)
                        m_seedWait.start();
                    // Emitted after the flags and timers are set, so a receiver that calls close()
                    // at once leaves no timer running.
                    Q_EMIT streaming(size);
                },
                Qt::QueuedConnection);
        };
        events.onFirstFrame = [this](QSize) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_done)
                        pictureIn();
                },
                Qt::QueuedConnection);
        };
        events.onEnded = [this](const QString& reason) {
            QMetaObject::invokeMethod(
                this,
                [this, reason] {
                    if (m_done)
                        return;
                    // Before the stream is live its end counts as a failed start; afterwards it is
                    // reported through `ended`.
                    if (!m_streaming)
                        return fail(reason);
                    close();
                    Q_EMIT ended(reason);
                },
                Qt::QueuedConnection);
        };
        QString error;
        m_stream = std::shared_ptr<PipeWireStream>(PipeWireStream::open(fd, node, m_options.fps, std::move(events), &error));
        if (!m_stream)
            return fail(error);
        // Started here rather than in start(), so the time the user spends in the chooser doesn't
        // count. The format event is queued, so it can't stop the timer before this line.
        m_formatLimit.start();
    });
}

void ScreenCastSession::pictureIn()
{
    m_seedWait.stop();
    // Both the stream's first frame and the screenshot path lead here; whichever comes first sends
    // the signal and the other finds the flag set.
    if (std::exchange(m_havePicture, true))
        return;
    Q_EMIT firstPicture();
}

void ScreenCastSession::seedFromScreenshot()
{
    if (m_done || m_havePicture)
        return;
    // Some desktops (wlroots) send a picture only once something on the screen changes:
    // until then a screenshot of the same screen stands in.
    if (m_options.window)
        return pictureIn(); // no stand-in for a window: its first picture will do
    PortalScreenshot::take(false, this, [this](const QImage& image, std::exception_ptr error) {
        if (m_done || m_havePicture)
            return;
        QImage picture = image;
        // A size that differs from the stream's is taken as a picture of a larger desktop, from
        // which the shared screen is cut. For a 4480 x 1440 screenshot and a stream at (1920, 0)
        // of 2560 x 1440, the overlap is the whole stream, so it is copied. If the overlap is
        // smaller, the picture is dropped rather than stored at the wrong size.
        if (!error && !m_streamRect.isEmpty() && picture.size() != m_streamRect.size()) {
            const QRect inside = m_streamRect & picture.rect();
            picture = inside.size() == m_streamRect.size() ? picture.copy(inside) : QImage();
        }
        if (!error && !picture.isNull()) {
            std::lock_guard lock(m_seed->mutex);
            m_seed->picture = picture.convertToFormat(QImage::Format_RGB32);
        }
        pictureIn();
    });
}

void ScreenCastSession::fail(const QString& description, bool cancelled)
{
    if (m_done)
        return;
    // Closing first sets m_done, so whatever the receiver of `failed` does can't bring a second
    // report.
    close();
    Q_EMIT failed(description, cancelled);
}

// May be called repeatedly: the stream pointer and the session path are emptied, so a second call
// finds nothing left to release. The stream is silenced before it is let go, since a reader in
// pictures() may be holding it a little longer.
void ScreenCastSession::close()
{
    m_formatLimit.stop();
    m_seedWait.stop();
    m_done = true;
    if (m_stream)
        m_stream->silence(); // the events point at this session
    m_stream.reset();
    if (!m_session.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Unsubscribed before asking for the close, so our own request doesn't come back as the
        // desktop ending the share.
        bus.disconnect(PortalRequest::service, m_session, sessionInterface, QStringLiteral("Closed"), this,
                       SLOT(onSessionClosed()));
        bus.asyncCall(
            QDBusMessage::createMethodCall(PortalRequest::service, m_session, sessionInterface, QStringLiteral("Close")));
        m_session.clear();
    }
}

void ScreenCastSession::onSessionClosed()
{
    if (m_done)
        return;
    // With the path empty, close() skips its D-Bus part and sends no Close to a session that is
    // gone.
    m_session.clear(); // already closed by the desktop
    const QString reason = QStringLiteral("The desktop ended the screen share.");
    if (!m_streaming)
        return fail(reason);
    close();
    Q_EMIT ended(reason);
}

std::function<QImage(quint64*)> ScreenCastSession::pictures() const
{
    // Captures the stream as it is now: a function made before the stream was opened won't find it
    // later. The weak pointer lets the session drop the stream while readers exist, and lock()
    // keeps it alive for the length of one read.
    return [stream = std::weak_ptr<PipeWireStream>(m_stream), seed = m_seed](quint64* serial) {
        quint64 number = 0;
        QImage picture;
        if (const std::shared_ptr<PipeWireStream> s = stream.lock())
            picture = s->latest(&number);
        if (number == 0) {
            std::lock_guard lock(seed->mutex);
            picture = seed->picture; // number 0: any picture of the desktop's own comes after
        }
        if (serial)
            *serial = number;
        return picture;
    };
}

QImage ScreenCastSession::latest(quint64* serial) const
{
    // Builds a new function at each call, so it uses the stream the session has at that moment.
    return pictures()(serial);
}
