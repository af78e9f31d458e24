#pragma once
#include <QImage>
#include <QWidget>
#include <functional>

class QPushButton;

// One tile of the recent screenshots: the picture (a click opens it), its name, "Copy" and
// "Show in Folder". `onMessage` receives the outcome of "Copy".
class ScreenshotThumbnail : public QWidget {
    Q_OBJECT
public:
    ScreenshotThumbnail(const QString& path, std::function<void(const QString&)> onMessage, QWidget* parent = nullptr);
    QString path() const { return m_path; }
    QPushButton* copyButton() const { return m_copy; }
    bool hasPicture() const { return !m_image.isNull(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_path;
    std::function<void(const QString&)> m_onMessage;
    QImage m_image;
    QWidget* m_picture;
    QPushButton* m_copy;
};
