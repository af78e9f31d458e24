#pragma once
#include <QScrollArea>
#include <QUrl>
#include <optional>

class QPushButton;

// The content of the "Legal & Credits" window: which FFmpeg the app runs and under which
// licence, where its source is, the open-source components, and the full licence texts.
class LegalView : public QScrollArea {
    Q_OBJECT
public:
    explicit LegalView(QWidget* parent = nullptr);

    // A build setting trimmed of spaces and tabs; none when empty.
    static std::optional<QString> info(const QString& value);
    // "1.0.0 (1)", "1.0.0" or "Development build".
    static QString appVersion(const QString& shortVersion, const QString& build);
    static QString appVersion();
    // The FFmpeg source link; the built-in download page when the setting is missing or invalid.
    static QUrl sourceURL(const QString& setting);
    static QUrl sourceURL();
    // "the GNU General Public License (GPL) version 2 or later", from the build's licence tag.
    static QString licenceName(const QString& licenceTag);
    // The whole usage statement of the FFmpeg section.
    static QString usageStatement();
    // The licence texts on disk, if the installation carries them.
    static std::optional<QString> licensesFile();
    // The licence texts shipped inside the app.
    static QString bundledLicensesText();

    // A component's name as listed: "Opus 1.3.1", or the bare name when its version is unknown.
    static QString componentName(const QString& name, const QString& version);
    // The components as listed, with the versions in use on this system.
    static QStringList componentNames();

    QPushButton* fullTextsButton() const { return m_fullTexts; }
    void showFullTexts();

private:
    QPushButton* m_fullTexts = nullptr;
};
