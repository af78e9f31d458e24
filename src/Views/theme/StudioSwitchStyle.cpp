/*
 * Turns check box indicators into sliding switches and leaves the rest of the check box to the
 * base style. pixelMetric reserves the room for the switch, and drawPrimitive then fits track and
 * knob into the rectangle it is given. One shared instance serves the check boxes that apply() is
 * called on.
 */
#include "Views/theme/StudioSwitchStyle.h"

#include "Views/theme/Studio.h"

#include "Views/theme/AppStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

StudioSwitchStyle::StudioSwitchStyle()
    : QProxyStyle(QStyleFactory::create(AppStyle::baseName()))
{
    // Widgets don't own the style set on them, so the application object does.
    setParent(qApp);
}

StudioSwitchStyle* StudioSwitchStyle::instance()
{
    static StudioSwitchStyle* style = new StudioSwitchStyle;
    return style;
}

void StudioSwitchStyle::apply(QWidget* checkBox)
{
    // Setting a style makes Qt polish the widget again, so repeated calls for the same check box
    // stop here.
    if (checkBox->style() != instance())
        checkBox->setStyle(instance());
}

int StudioSwitchStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    // The base style lays out the label from these metrics, so a wider switch needs a larger value
    // here as well as in drawPrimitive.
    case PM_IndicatorWidth:
        return 32;
    case PM_IndicatorHeight:
        return 18;
    case PM_CheckBoxLabelSpacing:
        return 8;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void StudioSwitchStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const
{
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool on = option->state & State_On;
    const bool enabled = option->state & State_Enabled;
    const QRectF r = QRectF(option->rect).adjusted(1, 1, -1, -1);
    const qreal h = std::min<qreal>(r.height(), 18);
    const QRectF track(r.left(), r.center().y() - h / 2, std::min<qreal>(r.width(), 32), h);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Fades track and knob together; restore() at the end undoes it.
    if (!enabled)
        painter->setOpacity(0.45);
    QColor fill = on ? Studio::accent() : (Studio::isDark() ? QColor(255, 255, 255, 46) : QColor(20, 20, 21, 40));
    if (option->state & State_Sunken)
        fill = fill.darker(112);
    QPainterPath path;
    path.addRoundedRect(track, h / 2, h / 2);
    painter->fillPath(path, fill);
    // The knob keeps 2 px from the track's edge. A 32 x 18 indicator gives a 30 x 16 track and a
    // 12 px knob, which starts at x = 3 when off and 17 when on.
    const qreal d = h - 4;
    const QRectF knob(on ? track.right() - 2 - d : track.left() + 2, track.top() + 2, d, d);
    painter->setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter->setBrush(Qt::white);
    painter->drawEllipse(knob);
    if (option->state & State_HasFocus) {
        painter->setPen(QPen(Studio::accent(), 1.5));
        painter->setBrush(Qt::NoBrush);
        // The radius grows by the same 1.5 as the rectangle, so the ring stays parallel to the
        // track's round ends.
        painter->drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), h / 2 + 1.5, h / 2 + 1.5);
    }
    painter->restore();
}
