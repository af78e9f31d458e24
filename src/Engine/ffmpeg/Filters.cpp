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
    // A track's length is kept in its last packet in decode order: the picture ends where that
    // packet's duration ends, counted on the decode clock. With reordered (B-) frames that
    // packet isn't the last picture shown, and its decode time can lag its picture by more
    // than the first packet's did, so the track would come out short of its presentation
    // (the edit list). Every packet ends at `seconds`, and the last one's decode time keeps
    // the first one's distance from its picture, so both end there. ffmpeg 5.1 gives the next
    // dts after the last packet, and the previous one before the first, as "none" (a large
    // negative number); NaN is taken the same way. pts and dts are always named: 5.1
    // otherwise sets both from the dts, which puts reordered frames out of order.
    const QString end = QString::number(seconds, 'f', 6) + QStringLiteral("/TB");
    return QStringLiteral("setts=pts=PTS:dts=if(lt(NEXT_DTS\\,DTS)+isnan(NEXT_DTS)\\,"
                          "max(PTS-STARTPTS+STARTDTS\\,if(isnan(PREV_OUTDTS)\\,-1e18\\,PREV_OUTDTS+1))\\,DTS)"
                          ":duration=")
        + end + QStringLiteral("-PTS");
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
