#pragma once
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>

// The five places for a watermark, stored and shown by their titles. The margin is
// 4 % of the picture's height on both axes, for photos and videos alike.
class WatermarkPosition {
public:
    enum Case { topLeft, topRight, center, bottomLeft, bottomRight };

    constexpr WatermarkPosition(Case c) : m_case(c) {}

    static QList<WatermarkPosition> allCases();
    // A title ("Top left", …); any other text gives none.
    static std::optional<WatermarkPosition> fromRawValue(const QString& raw);

    Case value() const { return m_case; }
    QString rawValue() const;
    // The x and y part of ffmpeg's overlay filter (W, H: video; w, h: mark).
    QString overlayExpression() const;
    // Top-left corner (y down) of a mark of `mark` size on a picture of `picture` size.
    QPointF markOrigin(const QSizeF& picture, const QSizeF& mark) const;

    constexpr bool operator==(const WatermarkPosition& o) const { return m_case == o.m_case; }

private:
    Case m_case;
};
