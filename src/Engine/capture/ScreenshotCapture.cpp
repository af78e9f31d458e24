/*
 * Takes one still picture of the main display, a chosen area or a chosen window, and hands the
 * picture or an error to the caller's callback. `image` picks the route: where the system picks
 * the sources itself, the work goes to the desktop portal or a granted screen cast, otherwise the
 * display server is read directly, after an overlay pick for areas and windows. Waits are timers
 * and callbacks on the event loop, so whatever a later step needs is captured by value or through
 * shared pointers. Where the app's own windows were hidden for a picture, they are restored before
 * the callback hears the outcome.
 */
#include "Engine/capture/ScreenshotCapture.h"

#include "Engine/capture/AppWindows.h"
#include "Engine/capture/CaptureBackend.h"
#include "Engine/capture/PortalScreenshot.h"
#include "Engine/capture/ScreenCastSession.h"
#include "Engine/capture/ScreenshotSelection.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>

namespace ScreenshotCapture {

// Each field's own default is passed as the fallback of its lookup, so the struct's initialisers
// are the one place where defaults are set.
Settings Settings::read(const SettingsStore& store)
{
    Settings s;
    s.mode = fromRawValue(targetNames, store.stringValue(modeKey), s.mode);
    s.toFile = store.boolValue(toFileKey, s.toFile);
    s.toClipboard = store.boolValue(toClipboardKey, s.toClipboard);
    s.jpeg = store.boolValue(jpegKey, s.jpeg);
    s.delay = int(store.intValue(delayKey, s.delay));
    s.pointer = store.boolValue(pointerKey, s.pointer);
    s.shadow = store.boolValue(shadowKey, s.shadow);
    s.sound = store.boolValue(soundKey, s.sound);
    s.hideApp = store.boolValue(hideAppKey, s.hideApp);
    return s;
}

namespace {

// Long enough for the overlay to go and the windows beneath to draw themselves again.
constexpr int settleMs = 250;

// A rectangle of the desktop in global device pixels, read from the display server itself:
// Qt's screens are laid out in its device-independent pixels, which a scaled desktop
// can't address pixel for pixel.
QImage grabGlobal(const QRect& rect)
{
    return CaptureBackend::current().grab(rect);
}

// `origin` is the global position of the image's top left pixel. With the pointer at (2000, 300),
// a hot spot of (4, 4) and a display starting at (1920, 0), the cursor is drawn at (76, 296).
void drawCursor(QImage& image, const QPoint& origin)
{
    const std::optional<CaptureCursor> cursor = CaptureBackend::current().cursor();
    if (!cursor || cursor->image.isNull())
        return;
    QPainter painter(&image);
    painter.drawImage(cursor->position - cursor->hotSpot - origin, cursor->image);
}

// Returns at once; `f` runs later from the event loop. The application object is the context, so a
// call still pending when that object goes is dropped.
template <class F>
void after(int ms, F f)
{
    QTimer::singleShot(ms, QCoreApplication::instance(), std::move(f));
}

// The error is passed as a value, never thrown, since the callback may run from the event loop
// with no caller to catch it.
void fail(const Done& done, const QString& text)
{
    done({}, std::make_exception_ptr(ToolError::message(text)));
}

void deliver(const Done& done, const QImage& picture)
{
    if (picture.isNull())
        fail(done, QStringLiteral("The screen couldn't be read."));
    else
        done(picture, nullptr);
}

// The whole screen from a screen cast the user granted before: one picture, no prompt.
void castPicture(bool showCursor, Done done)
{
    // Ownership leaves the smart pointer here: from now on only `finish` disposes of the session,
    // so every outcome has to go through it.
    ScreenCastSession* cast = CaptureBackend::current().screenCast(false, showCursor, 30).release();
    // `finish` is copied into several connections, and the copies must share one flag: the first
    // outcome wins and later signals are ignored.
    auto finished = std::make_shared<bool>(false);
    auto finish = [cast, done, finished](const QImage& image, std::exception_ptr error) {
        if (std::exchange(*finished, true))
            return;
        cast->close();
        // Deferred, because `finish` runs inside the session's own signals or its child timer's,
        // and deleting the sender there would pull it from under the running call.
        cast->deleteLater();
        done(image, error);
    };
    QObject::connect(cast, &ScreenCastSession::firstPicture, cast, [cast, finish] {
        // The first picture may predate our windows stepping aside: take the next one, or
        // this one after a moment when the screen stands still.
        quint64 first = 0;
        cast->latest(&first);
        auto waited = std::make_shared<int>(0);
        auto* poll = new QTimer(cast);
        poll->setInterval(50);
        QObject::connect(poll, &QTimer::timeout, cast, [cast, finish, first, waited, poll] {
            quint64 serial = 0;
            const QImage picture = cast->latest(&serial);
            // If the first picture had serial 7, serial 8 ends the wait at the next tick. With no
            // newer one the count goes 50, 100, 150, 200, 250, and the fifth tick takes the latest
            // picture there is.
            if (serial > first || (*waited += 50) >= settleMs) {
                poll->stop();
                finish(picture, nullptr);
            }
        });
        poll->start();
    });
    auto failed = [finish](const QString& description) {
        finish({}, std::make_exception_ptr(ToolError::message(description)));
    };
    QObject::connect(cast, &ScreenCastSession::failed, cast, [finish, failed](const QString& description, bool cancelled) {
        // A cancellation keeps an error type of its own, so the caller can tell it from a failure.
        if (cancelled)
            return finish({}, std::make_exception_ptr(CancelledError()));
        failed(description);
    });
    QObject::connect(cast, &ScreenCastSession::ended, cast, failed);
}

// Wayland: the desktop's own services take the picture.
void portalImage(Target target, bool showCursor, bool excludeTarvel, Done done)
{
    CaptureBackend& backend = CaptureBackend::current();
    if (target != Target::screen) {
        // The desktop's picker stands in for our overlay, for an area and a window alike.
        PortalScreenshot::take(true, QCoreApplication::instance(), done);
        return;
    }
    // The grant is looked up once, before any window is hidden. `hidden` is null when nothing had
    // to be hidden.
    auto grab = [showCursor, done, useCast = backend.hasGrant(false)](std::shared_ptr<AppWindows::Hidden> hidden) {
        auto finish = [done, hidden](const QImage& image, std::exception_ptr error) {
            if (hidden)
                hidden->restore();
            done(image, error);
        };
        if (useCast)
            castPicture(showCursor, finish);
        else
            PortalScreenshot::take(false, QCoreApplication::instance(), finish);
    };
    if (!excludeTarvel || AppWindows::shown().isEmpty()) {
        grab(nullptr);
        return;
    }
    auto hidden = std::make_shared<AppWindows::Hidden>(AppWindows::hide());
    after(settleMs, [grab, hidden] { grab(hidden); });
}

} // namespace

// `done` may be called before this returns, as with an unavailable backend or a screen grab that
// hides nothing, so callers must be ready for it beforehand.
void image(Target target, bool showCursor, bool windowShadow, bool excludeTarvel, Done done)
{
    CaptureBackend& backend = CaptureBackend::current();
    if (!backend.available()) {
        fail(done, backend.unavailableReason());
        return;
    }
    if (backend.systemPicksSources()) {
        portalImage(target, showCursor, excludeTarvel, std::move(done));
        return;
    }
    const QList<CaptureDisplay> displays = backend.displays();

    switch (target) {
    case Target::screen: {
        const auto main = std::find_if(displays.begin(), displays.end(), [](const CaptureDisplay& d) { return d.primary; });
        if (main == displays.end()) {
            fail(done, QStringLiteral("The main display is unavailable."));
            return;
        }
        // Copied, because the grab may run after the local list of displays is gone.
        const CaptureDisplay display = *main;
        auto grab = [display, showCursor] {
            QImage picture = grabGlobal(display.frame);
            if (showCursor && !picture.isNull())
                drawCursor(picture, display.frame.topLeft());
            return picture;
        };
        if (!excludeTarvel || AppWindows::shown().isEmpty()) {
            deliver(done, grab());
            return;
        }
        // X11 draws every mapped window into the screen: ours are hidden for the grab, and
        // back before the outcome is told, whatever it is.
        auto hidden = std::make_shared<AppWindows::Hidden>(AppWindows::hide());
        after(settleMs, [grab, hidden, done] {
            const QImage picture = grab();
            hidden->restore();
            deliver(done, picture);
        });
        return;
    }
    case Target::area:
        ScreenshotSelection::pick(true, displays, [done](const ScreenshotSelection::Result& result, std::exception_ptr error) {
            if (error) {
                done({}, error);
                return;
            }
            // The picked rectangle is relative to its display: (100, 50) on a display starting at
            // (1920, 0) becomes (2020, 50), the size unchanged.
            const QRect global = result.rect.translated(result.display.frame.topLeft());
            after(settleMs, [done, global] { deliver(done, grabGlobal(global)); });
        });
        return;
    case Target::window: {
        const qint64 ownProcess = QCoreApplication::applicationPid();
        // Listed before the overlay opens, so the overlay can't be among the candidates.
        QList<CaptureWindow> candidates;
        for (const CaptureWindow& w : backend.windows())
            if (w.layer == 0 && !(excludeTarvel && w.processID == ownProcess))
                candidates << w;
        ScreenshotSelection::pick(false, displays, [done, candidates, windowShadow](
                                                        const ScreenshotSelection::Result& result, std::exception_ptr error) {
            if (error) {
                done({}, error);
                return;
            }
            const QPoint point = result.display.frame.topLeft() + result.rect.topLeft();
            // The first match wins, so where windows overlap the backend's order decides.
            const auto hit = std::find_if(candidates.begin(), candidates.end(),
                                          [point](const CaptureWindow& w) { return w.outerFrame.contains(point); });
            if (hit == candidates.end()) {
                fail(done, QStringLiteral("No capturable window was found at that point."));
                return;
            }
            // The window's own picture, whole even where others cover it; the screen where
            // the system can't keep one.
            CaptureBackend& backend = CaptureBackend::current();
            // The delayed callback holds this handle until the picture is taken; null means the
            // contents can't be kept.
            const std::shared_ptr<void> kept = backend.keepWindowContents(hit->windowID, windowShadow);
            const QRect rect = windowShadow ? hit->outerFrame : hit->frame;
            after(settleMs, [done, rect, kept, id = hit->windowID, windowShadow] {
                QImage picture = kept ? CaptureBackend::current().windowPicture(id, windowShadow) : QImage();
                // The fallback reads the screen at the frame noted earlier; if that is null too,
                // `deliver` turns it into an error.
                deliver(done, picture.isNull() ? grabGlobal(rect) : picture);
            });
        });
        return;
    }
    }
}

} // namespace ScreenshotCapture
