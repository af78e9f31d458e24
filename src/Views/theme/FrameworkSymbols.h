#pragma once
#include <QString>

// Symbol names of the tool-page framework, with a stand-in from the app's symbol table
// while the table has no image of that name.
namespace FrameworkSymbols {
QString pick(const QString& wanted, const QString& standIn);
} // namespace FrameworkSymbols

#include <QColor>
#include <QPixmap>

// Status marks drawn here because their inner mark (check, cross, exclamation) is cut out
// of a filled shape, which a single-colour tint of a symbol image would fill in.
namespace FrameworkSymbols {
enum class Mark { checkCircle, xCircle, alertOctagon, alertTriangle };
QPixmap mark(Mark mark, int size, const QColor& color, qreal devicePixelRatio = 1.0);
} // namespace FrameworkSymbols

namespace FrameworkSymbols {
// ToolIcons::pixmap, remembered: rows of a long queue draw the same few symbols.
QPixmap cachedPixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);
} // namespace FrameworkSymbols
