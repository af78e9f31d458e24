#pragma once
#include <QWidget>
#include <functional>

class QLabel;
class QSlider;
class SettingsStore;

// A slider bound to a number key with its value text beside it (monospaced digits, fixed
// width, right-aligned), as the settings cards show gains, sizes, rates and percentages.
class ValueSlider : public QWidget {
    Q_OBJECT
public:
    using Text = std::function<QString(double)>;

    // The slider runs `steps` steps over min..max (see SettingBinding::bindSlider); the text
    // shows `text` of the stored value (or `fallback`) and follows every change of the key.
    ValueSlider(SettingsStore& settings, const QString& key, double fallback, double min, double max, int steps,
                int textWidth, Text text, QWidget* parent = nullptr);

    QSlider* slider() const { return m_slider; }
    QLabel* valueLabel() const { return m_value; }

    // A gain in whole decibels: "+3 dB", "0 dB", "-6 dB".
    static QString decibelText(double decibels);

private:
    QSlider* m_slider;
    QLabel* m_value;
};
