#pragma once
#include <QProxyStyle>

// Draws check boxes as on/off switches (accent when on). ControlPanel gives it to every
// check box inside it; call StudioSwitchStyle::apply for one elsewhere.
class StudioSwitchStyle : public QProxyStyle {
    Q_OBJECT
public:
    static StudioSwitchStyle* instance();
    static void apply(QWidget* checkBox);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    StudioSwitchStyle();
};
