/*
 * Draws push buttons as filled, rounded action buttons and leaves other controls to the base
 * style. apply() puts the one shared style on a button and fixes its font and height. Qt then
 * calls sizeFromContents for the width and drawControl for the look. The two must agree on
 * padding, icon gap and height, or labels get clipped or sit off centre.
 */
#include "Views/theme/StudioActionStyle.h"

#include "Views/theme/Studio.h"

#include "Views/theme/AppStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>

StudioActionStyle::StudioActionStyle()
    : QProxyStyle(QStyleFactory::create(AppStyle::baseName()))
{
    // QWidget::setStyle does not take ownership, so the application object owns the shared style.
    setParent(qApp);
}

StudioActionStyle* StudioActionStyle::instance()
{
    static StudioActionStyle* style = new StudioActionStyle;
    return style;
}

void StudioActionStyle::apply(QPushButton* button)
{
    button->setStyle(instance());
    QFont f = button->font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    button->setFont(f);
    // Same height as sizeFromContents returns; change both together.
    button->setFixedHeight(33);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StudioActionStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    // CE_PushButton covers the whole button, so bevel, icon and label are all drawn below and the
    // base style adds nothing to them.
    if (element != CE_PushButton) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button)
        return;
    const bool enabled = option->state & State_Enabled;
    const bool pressed = option->state & (State_Sunken | State_On);

    QColor fill = enabled ? Studio::accent() : Studio::inset();
    QColor text = enabled ? QColor::fromRgbF(0, 0, 0, 0.88f) : Studio::muted();
    if (enabled && pressed) {
        // A brightness change of -0.1 on every channel.
        auto darken = [](QColor c) {
            // Clamped at 0, since channels can't be negative: black text stays black, while a
            // channel of 0.79 drops to 0.69. Alpha is kept.
            return QColor::fromRgbF(std::max(0.f, c.redF() - 0.1f), std::max(0.f, c.greenF() - 0.1f),
                                    std::max(0.f, c.blueF() - 0.1f), c.alphaF());
        };
        fill = darken(fill);
        text = darken(text);
    }

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter->fillPath(path, fill);
    // The focus ring shows only when focus came by keyboard, not after a click.
    if (enabled && (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
        painter->setPen(QPen(Studio::ink(), 1.5));
        painter->drawPath(path);
    }
    QRect content = option->rect.adjusted(14, 0, -14, 0);
    if (!button->icon.isNull()) {
        const QSize is = button->iconSize;
        const int textWidth = button->fontMetrics.horizontalAdvance(button->text);
        // Icon and text are centred as one block: a 16 px icon and 50 px of text make 16 + 6 + 50
        // = 72. An icon alone has no gap.
        const int total = is.width() + (button->text.isEmpty() ? 0 : 6 + textWidth);
        const int x = content.center().x() - total / 2 + 1;
        const QRect iconRect(x, option->rect.center().y() - is.height() / 2 + 1, is.width(), is.height());
        button->icon.paint(painter, iconRect, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
        // QRect::right() is the last column inside the rect, so adding 7 leaves a gap of 6 pixels.
        content.setLeft(iconRect.right() + 7);
        content.setWidth(textWidth + 2);
    }
    painter->setPen(text);
    painter->setFont(widget ? widget->font() : painter->font());
    painter->drawText(content, Qt::AlignCenter | Qt::TextSingleLine, button->text);
    painter->restore();
}

QSize StudioActionStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                          const QWidget* widget) const
{
    if (type != CT_PushButton)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // 14 px of padding on each side. With 50 px of text and a 16 px icon the width is 28 + 50 + 16
    // + 6 = 100.
    int width = 28;
    if (button) {
        width += button->fontMetrics.horizontalAdvance(button->text);
        if (!button->icon.isNull())
            width += button->iconSize.width() + (button->text.isEmpty() ? 0 : 6);
    }
    return QSize(width, 33);
}
