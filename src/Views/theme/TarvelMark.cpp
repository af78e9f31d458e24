/*
 * Paints one of two marks, chosen at each paint by where the executable lies. isInstalled()
 * compares its folder with the source and build folders from BuildInfo; outside both, the app icon
 * is drawn, otherwise a two-letter tile.
 */
#include "Views/theme/TarvelMark.h"

#include "BuildInfo.h"
#include "Views/shell/AppResources.h"
#include "Views/theme/Studio.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

TarvelMark::TarvelMark(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QString()); // decorative
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool TarvelMark::isInstalled()
{
    const QString app = QDir::cleanPath(QCoreApplication::applicationDirPath());
    // The build folder may lie outside the sources (TARVEL_BUILD_DIR).
    for (const char* folder : {BuildInfo::sourceDir, BuildInfo::binaryDir}) {
        const QString built = QDir::cleanPath(QString::fromUtf8(folder));
        // The added slash limits the match to real subfolders: /work/app/bin lies within
        // /work/app, /work/app2 does not.
        if (app == built || app.startsWith(built + '/'))
            return false;
    }
    return true;
}

void TarvelMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    // The largest centred square, so the icon isn't distorted: 40 x 32 gives a side of 32 at x =
    // 4.
    const QRect square((width() - side) / 2, (height() - side) / 2, side, side);
    if (isInstalled()) {
        // Comes first because the icon's path points into the app's resources.
        AppResources::ensureLoaded();
        QIcon(":/icons/tarvel.svg").paint(&p, square);
        return;
    }
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 7, 7);
    p.fillPath(tile, Studio::panel());
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Studio::accent());
    const QString name = QStringLiteral("Tarvel");
    p.drawText(rect(), Qt::AlignCenter, name.right(2));
}
