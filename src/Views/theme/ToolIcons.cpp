/*
 * Turns symbol names into tinted pixmaps and icons. A table tells whether a name is drawn from a
 * shipped SVG or from the desktop's icon theme. pixmap() does the work: it looks in the cache,
 * draws the shape and recolours it; paint() and icon() only choose sizes, pixel ratios and colours
 * for it. Parsed SVGs and finished pixmaps are cached separately, so a new size or colour costs a
 * drawing but no new parse.
 */
#include "Views/theme/ToolIcons.h"

#include "Views/shell/AppResources.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <memory>

namespace {
// Symbol name -> where its image comes from: a shipped SVG ("svg:") or a theme icon ("theme:").
const QHash<QString, QString>& table()
{
    // An "svg:" entry takes its file name from the key itself, while a "theme:" entry carries the
    // theme's icon name after the colon.
    static const QHash<QString, QString> symbols {
        // Tools
        {"arrow.triangle.2.circlepath", "svg:"},
        {"arrow.down.right.and.arrow.up.left", "svg:"},
        {"scissors", "svg:"},
        {"rectangle.stack.badge.plus", "svg:"},
        {"slider.horizontal.3", "svg:"},
        {"crop", "svg:"},
        {"person.crop.rectangle", "svg:"},
        {"textformat", "svg:"},
        {"photo.stack", "svg:"},
        {"square.grid.3x3", "svg:"},
        {"gyroscope", "svg:"},
        {"rectangle.split.3x1", "svg:"},
        {"waveform", "svg:"},
        {"waveform.path", "svg:"},
        {"photo", "svg:"},
        {"arrow.up.left.and.arrow.down.right", "svg:"},
        {"person.crop.square", "svg:"},
        {"record.circle", "svg:"},
        {"camera.viewfinder", "svg:"},
        {"info.circle", "svg:"},
        {"gearshape", "svg:"},
        // Window and shared controls
        {"sidebar.left", "svg:"},
        {"plus", "svg:"},
        {"xmark", "svg:"},
        {"folder", "svg:"},
        {"chevron.down", "svg:"},
        {"chevron.up", "svg:"},
        {"arrow.clockwise", "svg:"},
        {"doc", "svg:"},
        {"doc.on.doc", "svg:"},
        {"exclamationmark.triangle.fill", "svg:"},
        {"checkmark.circle.fill", "svg:"},
        {"xmark.circle.fill", "svg:"},
        {"clock", "svg:"},
        {"film", "svg:"},
        {"music.note", "svg:"},
        {"play.fill", "svg:"},
        {"pause.fill", "svg:"},
        {"stop.fill", "svg:"},
        {"trash", "svg:"},
        {"line.3.horizontal", "svg:"},
        {"square.and.arrow.down", "svg:"},
        {"magnifyingglass", "svg:"},
        {"bookmark", "svg:"},
        {"exclamationmark.octagon.fill", "svg:"},
        {"gearshape.2", "svg:"},
        {"square.stack.3d.up", "svg:"},
        {"xmark.circle", "svg:"},
        {"minus.circle", "svg:"},
        {"checkmark", "svg:"},
        // From the desktop's icon theme
        {"folder.fill", "theme:folder"},
    };
    return symbols;
}
} // namespace

bool ToolIcons::has(const QString& symbol)
{
    return table().contains(symbol);
}

QString ToolIcons::resourcePath(const QString& symbol)
{
    AppResources::ensureLoaded();
    const QString source = table().value(symbol);
    if (source == QLatin1String("svg:"))
        return QStringLiteral(":/icons/symbols/%1.svg").arg(symbol);
    // Empty for theme icons as well as unknown names, so an empty path doesn't mean that has() is
    // false.
    return {};
}

namespace {
// Each symbol's drawing is parsed once: the same icons are drawn at every paint and in every
// state. GUI thread only, like the pixmaps drawn from them.
QSvgRenderer& rendererFor(const QString& path)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    // A reference to the slot in the hash: operator[] inserts a null pointer for a new path, and
    // the assignment below fills that same slot.
    std::shared_ptr<QSvgRenderer>& renderer = renderers[path];
    if (!renderer)
        renderer = std::make_shared<QSvgRenderer>(path);
    // The hash holds pointers, so the renderer stays where it is when the hash grows and
    // references handed out earlier remain valid.
    return *renderer;
}
} // namespace

QPixmap ToolIcons::pixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio)
{
    // Physical pixels: size 16 at ratio 1.5 gives 24. At least 1, because a pixmap of size 0 would
    // be null and can't be painted on.
    const int px = qMax(1, qRound(size * devicePixelRatio));
    const QString source = table().value(symbol);
    // Our own drawings are kept once drawn; the desktop theme's may change under us.
    const bool ours = source == QLatin1String("svg:");
    // The ratio is in the key beside the pixel size because 32 at 1.0 and 16 at 2.0 both make 32
    // px but differ in logical size. HexArgb keeps the faded colours of icon() apart from the full
    // ones.
    const QString key
        = QStringLiteral("tarvel-symbol:%1:%2:%3:%4")
              .arg(symbol, QString::number(px), color.name(QColor::HexArgb), QString::number(devicePixelRatio));
    QPixmap cached;
    if (ours && QPixmapCache::find(key, &cached))
        return cached;
    QPixmap out(px, px);
    // A new pixmap has undefined content, and the tint below relies on empty areas having zero
    // alpha.
    out.fill(Qt::transparent);
    // Unknown names yield a transparent pixmap of the requested pixel size, not a null one.
    if (source.isEmpty())
        return out;
    {
        // The inner block ends the painter before the pixmap is given its ratio, cached and
        // returned.
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        if (source == QLatin1String("svg:")) {
            rendererFor(resourcePath(symbol)).render(&p, QRectF(0, 0, px, px));
        } else {
            // Drops the six characters of "theme:", so "theme:folder" asks for "folder".
            const QIcon themed = QIcon::fromTheme(source.mid(6));
            themed.paint(&p, QRect(0, 0, px, px));
        }
        // Monochrome: keep the drawing's shape, fill it with the colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), color);
    }
    // Set after drawing, so the coordinates above are plain pixels; from here on Qt shows 32 px at
    // ratio 2 as 16 units.
    out.setDevicePixelRatio(devicePixelRatio);
    if (ours)
        QPixmapCache::insert(key, out);
    return out;
}

void ToolIcons::paint(QPainter& painter, const QRect& rect, const QString& symbol, const QColor& color)
{
    const int side = qMin(rect.width(), rect.height());
    // The target's own ratio keeps symbols sharp on high-density screens.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(symbol, side, color, dpr);
    // Centres the square: a 40 x 20 rect gives a side of 20, moved right by 10.
    painter.drawPixmap(QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side), pm);
}

QIcon ToolIcons::icon(const QString& symbol, const QColor& color, int size)
{
    QIcon result;
    // Two densities are supplied, so Qt can pick the 2x pixmap on a dense screen instead of
    // enlarging the small one.
    for (qreal dpr : {1.0, 2.0}) {
        result.addPixmap(pixmap(symbol, size, color, dpr), QIcon::Normal);
        QColor faded = color;
        // Scales the colour's own alpha: 1.0 becomes 0.4 and 0.5 becomes 0.2. With an explicit
        // Disabled pixmap Qt doesn't derive its own greyed one.
        faded.setAlphaF(color.alphaF() * 0.4f);
        result.addPixmap(pixmap(symbol, size, faded, dpr), QIcon::Disabled);
    }
    return result;
}
