#pragma once
#include <QProxyStyle>

class QPushButton;

// The look of primary action buttons: 12 px semibold label, 14 px side padding, 33 px high,
// radius-7 fill in Studio::accent with black text at 88 % (disabled: Studio::muted on
// Studio::inset), darkened while pressed. Apply it with StudioActionStyle::apply(button).
class StudioActionStyle : public QProxyStyle {
    Q_OBJECT
public:
    static StudioActionStyle* instance();
    static void apply(QPushButton* button);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;

private:
    StudioActionStyle();
};
