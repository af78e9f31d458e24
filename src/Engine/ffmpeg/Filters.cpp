#include "Engine/ffmpeg/Filters.h"

#include <QStringList>
#include <cmath>

namespace Filters {

QString atempo(double rate)
{
    // Zero, negative and non-finite factors mean no tempo change.
    double r = (std::isfinite(rate) && rate > 0) ? rate : 1.0;
    QStringList parts;
    while (r > 2) {
        parts << QStringLiteral("atempo=2.0");
        r *= 0.5;
    }
    while (r < 0.5) {
        parts << QStringLiteral("atempo=0.5");
        r *= 2;
    }
    parts << QStringLiteral("atempo=") + QString::number(r, 'f', 3);
    return parts.join(QLatin1Char(','));
}

QString maxHeightScale(int height)
{
    return QStringLiteral("scale=-2:'min(ih,") + QString::number(height) + QStringLiteral(")'");
}

QString holdLastFrameUntil(double seconds)
{
    // pts and dts are named, though unchanged: ffmpeg 5.1's setts otherwise sets both from
    // the dts, which puts reordered (B-) frames out of order.
    return QStringLiteral("setts=pts=PTS:dts=DTS:duration=") + QString::number(seconds, 'f', 6) + QStringLiteral("/TB-PTS");
}

namespace {
QString backslashEscape(const QString& text, QStringView special)
{
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c) || c.isSpace())
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}
} // namespace

QString escapeFilterValue(const QString& text)
{
    // First the filter's own option parser, then the filter-graph parser. Blanks are
    // escaped too, because both levels trim unescaped leading and trailing blanks.
    const QString optionLevel = backslashEscape(text, u"\\':=");
    return backslashEscape(optionLevel, u"\\'[],;");
}

} // namespace Filters
