#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;

// The app's symbol images by name ("scissors", "gearshape", …): the one table that maps
// symbol names to the SVGs shipped in resources/icons/symbols, or to a freedesktop theme
// icon where the app ships none. Symbols are monochrome and drawn in the colour asked for.
namespace ToolIcons {

// Whether the table knows the symbol.
bool has(const QString& symbol);
// The resource path of the symbol's SVG; empty when it comes from the icon theme.
QString resourcePath(const QString& symbol);
// The symbol tinted with `color`, `size` device-independent pixels square.
QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// Paints the tinted symbol centred in `rect`.
void paint(QPainter& painter, const QRect& rect, const QString& symbol, const QColor& color);
// An icon with the symbol in `color` (normal) and half-transparent (disabled).
QIcon icon(const QString& symbol, const QColor& color, int size = 16);
} // namespace ToolIcons
