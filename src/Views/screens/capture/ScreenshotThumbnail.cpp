/*
 * Shows a saved picture as a tile that can be opened, copied or located in its folder. The
 * constructor decodes a reduced image once and keeps it for painting, while the actions work on
 * the file path and so use the full file. The picture area is a plain child widget: eventFilter()
 * paints it and handles its clicks, which avoids a separate widget class.
 */
#include "Views/screens/capture/ScreenshotThumbnail.h"

#include "Engine/capture/ScreenCapture.h"
#include "Views/theme/Studio.h"
#include "Views/toolkit/ElidedLabel.h"
#include "Views/toolkit/FileReveal.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

ScreenshotThumbnail::ScreenshotThumbnail(const QString& path, std::function<void(const QString&)> onMessage, QWidget* parent)
    : QWidget(parent)
    , m_path(path)
    , m_onMessage(std::move(onMessage))
    , m_picture(new QWidget(this))
    , m_copy(new QPushButton(QStringLiteral("Copy"), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_picture->setFixedHeight(100);
    m_picture->setMinimumWidth(170);
    m_picture->setCursor(Qt::PointingHandCursor);
    m_picture->setToolTip(QStringLiteral("Open"));
    // Without this filter the picture area would stay blank and ignore clicks.
    m_picture->installEventFilter(this);
    column->addWidget(m_picture);
    auto* name = new ElidedLabel(QFileInfo(path).fileName(), Qt::ElideMiddle, this);
    QFont f = name->font();
    f.setPixelSize(11);
    name->setFont(f);
    column->addWidget(name);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    auto* show = new QPushButton(QStringLiteral("Show in Folder"), this);
    buttons->addWidget(m_copy);
    buttons->addWidget(show);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        const bool copied = ScreenCapture::copyImage(m_path);
        // The callback may be empty; the copy itself happens either way.
        if (m_onMessage)
            m_onMessage(copied ? QStringLiteral("Copied to the clipboard.") : QStringLiteral("Couldn't copy the image."));
    });
    connect(show, &QPushButton::clicked, this, [this] { FileReveal::reveal(m_path); });

    // A small decode is enough for a 100-pixel tile.
    QImageReader reader(path);
    // Applies the orientation stored in the file, so rotated photos appear upright.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is invalid when it can't be read ahead of decoding; the image is then decoded in
    // full. Otherwise a 2880 x 1800 picture is fitted into 800 x 200 and decoded at 320 x 200,
    // twice the tile's height for sharpness on dense displays. Pictures up to 200 high are never
    // enlarged.
    if (size.isValid() && size.height() > 200)
        reader.setScaledSize(size.scaled(QSize(800, 200), Qt::KeepAspectRatio));
    // A missing or unreadable file gives a null image, which hasPicture() reports and the painting
    // code skips, leaving the plain background.
    m_image = reader.read();
}

bool ScreenshotThumbnail::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_picture && event->type() == QEvent::Paint) {
        QPainter p(m_picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(m_picture->rect()), 6, 6);
        p.setClipPath(clip);
        p.fillRect(m_picture->rect(), Studio::inset());
        if (!m_image.isNull()) {
            // Fits the whole picture and centres it: 320 x 200 in a 170 x 100 area becomes 160 x
            // 100, with 5 pixels free on the left and right.
            const QSize fitted = m_image.size().scaled(m_picture->size(), Qt::KeepAspectRatio);
            const QRect target(QPoint((m_picture->width() - fitted.width()) / 2, (m_picture->height() - fitted.height()) / 2),
                               fitted);
            p.drawImage(target, m_image);
        }
        // The event ends here, so the widget's own painting doesn't follow.
        return true;
    }
    if (watched == m_picture && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_path));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
