#include "Engine/core/TimeCode.h"

#include "Engine/core/Blanks.h"

#include <QStringList>
#include <cmath>

namespace TimeCode {

QString format(double seconds)
{
    double t = (seconds >= 0) ? seconds : 0.0; // also catches not-a-number
    // Outside the domain (infinite, 2^63 s and beyond) reads as zero rather than overflowing.
    if (!std::isfinite(t) || t >= 9.2e18)
        t = 0;
    const qint64 n = qint64(t);
    const qint64 h = n / 3600;
    const qint64 m = (n % 3600) / 60;
    const double rest = t - double(h * 3600 + m * 60);
    return QString::asprintf("%02lld:%02lld:%05.2f", static_cast<long long>(h), static_cast<long long>(m), rest);
}

std::optional<double> parse(const QString& text)
{
    const QStringList pieces = Blanks::trimmed(text).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 3)
        return std::nullopt;
    double total = 0;
    for (const QString& piece : pieces) {
        // QString::toDouble would skip blanks; a blank inside a piece makes it invalid.
        for (const QChar c : piece)
            if (c.isSpace())
                return std::nullopt;
        bool ok = false;
        const double value = piece.toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < 0)
            return std::nullopt;
        total = total * 60 + value;
    }
    return total;
}

} // namespace TimeCode
