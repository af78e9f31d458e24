/*
 * Maps each of the five positions to its stored title, to an ffmpeg overlay expression and to a
 * point for painting. The last two state the same geometry twice, once as text that ffmpeg
 * evaluates and once as arithmetic, so a change to one must be made in the other.
 */
#include "Engine/image/WatermarkPosition.h"

QList<WatermarkPosition> WatermarkPosition::allCases()
{
    return { topLeft, topRight, center, bottomLeft, bottomRight };
}

std::optional<WatermarkPosition> WatermarkPosition::fromRawValue(const QString& raw)
{
    // The match is exact, including case, so changing a title makes values stored under the old
    // one unreadable.
    for (const WatermarkPosition& p : allCases())
        if (p.rawValue() == raw)
            return p;
    return std::nullopt;
}

QString WatermarkPosition::rawValue() const
{
    switch (m_case) {
    case topLeft: return QStringLiteral("Top left");
    case topRight: return QStringLiteral("Top right");
    case center: return QStringLiteral("Center");
    case bottomLeft: return QStringLiteral("Bottom left");
    case bottomRight: return QStringLiteral("Bottom right");
    }
    return {};
}

QString WatermarkPosition::overlayExpression() const
{
    switch (m_case) {
    case topLeft: return QStringLiteral("x=H*0.04:y=H*0.04");
    case topRight: return QStringLiteral("x=W-w-H*0.04:y=H*0.04");
    case center: return QStringLiteral("x=(W-w)/2:y=(H-h)/2");
    case bottomLeft: return QStringLiteral("x=H*0.04:y=H-h-H*0.04");
    case bottomRight: return QStringLiteral("x=W-w-H*0.04:y=H-h-H*0.04");
    }
    return {};
}

QPointF WatermarkPosition::markOrigin(const QSizeF& picture, const QSizeF& mark) const
{
    const double W = picture.width(), H = picture.height();
    const double w = mark.width(), h = mark.height();
    // On a 1000 by 500 picture the margin is 20, so a 200 by 50 mark at the bottom right starts at
    // (780, 430).
    const double m = 0.04 * H;
    switch (m_case) {
    case topLeft: return { m, m };
    case topRight: return { W - w - m, m };
    case center: return { (W - w) / 2, (H - h) / 2 };
    case bottomLeft: return { m, H - h - m };
    case bottomRight: return { W - w - m, H - h - m };
    }
    return {};
}
