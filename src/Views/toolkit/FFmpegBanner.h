#pragma once
#include <QWidget>

class QLabel;
class QPushButton;
class SettingsStore;

// The yellow strip above the selected screen while ffmpeg or ffprobe cannot be found.
// It looks again whenever "ffmpegPath" or "ffprobePath" changes and when the user
// presses "Check Again"; with both programs found it is hidden and takes no space.
// When the program that can't be found is one set in Settings, it says so (the built-in
// copy is never looked at then) and offers "Clear Setting".
class FFmpegBanner : public QWidget {
    Q_OBJECT
public:
    explicit FFmpegBanner(SettingsStore& settings, QWidget* parent = nullptr);

    // Locates the programs afresh and shows or hides the banner.
    void reevaluate();
    // True while the banner warns (independent of whether its window is shown).
    bool isWarning() const { return m_warning; }
    // The explanation under the headline: the built-in copy is missing or damaged.
    static QString messageText();
    // The same for a program set in Settings ("ffmpeg", "/opt/ff/ffmpeg").
    static QString customMessageText(const QString& program, const QString& path);
    // The text shown now (empty while nothing is missing).
    QString shownText() const;
    // The settings key of the program set in Settings that can't be found; empty when the
    // built-in copy is the one missing. "Clear Setting" removes it.
    QString brokenSettingKey() const { return m_brokenKey; }
    QPushButton* clearButton() const { return m_clear; }

Q_SIGNALS:
    void warningChanged(bool warning);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsStore& m_settings;
    bool m_warning = false;
    QString m_brokenKey;
    QLabel* m_message = nullptr;
    QPushButton* m_clear = nullptr;
};
