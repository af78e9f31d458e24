#pragma once
#include <QWidget>

class SettingsStore;

// The yellow strip above the selected screen while ffmpeg or ffprobe cannot be found.
// It looks again whenever "ffmpegPath" or "ffprobePath" changes and when the user
// presses "Check Again"; with both programs found it is hidden and takes no space.
class FFmpegBanner : public QWidget {
    Q_OBJECT
public:
    explicit FFmpegBanner(SettingsStore& settings, QWidget* parent = nullptr);

    // Locates the programs afresh and shows or hides the banner.
    void reevaluate();
    // True while the banner warns (independent of whether its window is shown).
    bool isWarning() const { return m_warning; }
    // The explanation under the headline.
    static QString messageText();

Q_SIGNALS:
    void warningChanged(bool warning);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsStore& m_settings;
    bool m_warning = false;
};
