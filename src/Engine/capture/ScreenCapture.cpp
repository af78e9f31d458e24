/*
 * Gathers stateless helpers around Qt's clipboard, screens and painting. Permission questions go
 * to the current capture backend, with a tiny trial grab where the system leaves the choice of
 * source to the app. The screen helpers match a display in device pixels to a Qt screen in scaled
 * units.
 */
#include "Engine/capture/ScreenCapture.h"

#include "Engine/capture/CaptureBackend.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace ScreenCapture {

QString timestampName(const QString& prefix)
{
    // The C locale's format keeps the 24-hour clock and Latin digits for every user.
    return prefix + ' ' + QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

bool checkPermission()
{
    CaptureBackend& backend = CaptureBackend::current();
    if (!backend.available())
        return false;
    // Where the system picks the sources, the backend's own record answers, and no grab is tried.
    if (backend.systemPicksSources())
        return backend.permitted();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    return !screen->grabWindow(0, 0, 0, 1, 1).isNull();
}

void requestPermission(std::function<void(bool)> done)
{
    CaptureBackend::current().requestPermission(std::move(done));
}

bool copyImage(const QString& path)
{
    QImageReader reader(path);
    // Turns the picture as its orientation tag says, so a photo isn't pasted sideways.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    return copyImage(image);
}

bool copyImage(const QImage& image)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (image.isNull() || !clipboard)
        return false;
    clipboard->setImage(image);
    return true;
}

bool isBlank(const QImage& image)
{
    QImage small(32, 32, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage's pixels are uninitialized. Cleared, they also make a null picture count as
    // blank.
    small.fill(Qt::transparent);
    if (!image.isNull()) {
        QPainter painter(&small);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 32, 32), image);
    }
    int largest = 0;
    for (int y = 0; y < 32; ++y) {
        const uchar* line = small.constScanLine(y);
        // Alpha, the fourth byte, is left out, so opaque black is still blank.
        for (int x = 0; x < 32; ++x)
            largest = std::max({largest, int(line[4 * x]), int(line[4 * x + 1]), int(line[4 * x + 2])});
    }
    return largest < 4;
}

bool shows(const QScreen* screen, const CaptureDisplay& display)
{
    if (!screen)
        return false;
    if (!display.name.isEmpty() && screen->name() == display.name)
        return true;
    // Qt keeps a scaled screen's top-left corner where the display's is and divides its
    // size by the scale, rounding.
    const QRect geometry = screen->geometry();
    const double ratio = screen->devicePixelRatio();
    // Rounding to whole points is off by at most half a point, less than one ratio in pixels. At
    // 1.5, a 2560-pixel width becomes 1707 points, or 2560.5 pixels: 0.5 off, within 1.5.
    return geometry.topLeft() == display.frame.topLeft()
        && std::abs(geometry.width() * ratio - display.frame.width()) < ratio
        && std::abs(geometry.height() * ratio - display.frame.height()) < ratio;
}

QScreen* screenOf(const CaptureDisplay& display)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (shows(screen, display))
            return screen;
    return nullptr;
}

} // namespace ScreenCapture
