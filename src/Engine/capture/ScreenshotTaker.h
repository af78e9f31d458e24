#pragma once
#include "Engine/capture/ScreenshotCapture.h"

#include <QObject>
#include <QString>

// Takes the app's screenshots: the delay, the capture, the black-picture check, the file,
// the clipboard, the shutter sound, the history and the one-line outcome. Belongs to the
// app, not to a Screenshot page: a capture started on a page finishes and is saved even
// when the user has moved to another tool meanwhile. One capture at a time; main thread.
class ScreenshotTaker : public QObject {
    Q_OBJECT
public:
    static ScreenshotTaker& shared();

    // Starts one capture with these settings and returns at once; false (and nothing
    // starts) while one runs or when the settings send the picture nowhere.
    bool take(const ScreenshotCapture::Settings& settings);

    bool isBusy() const { return m_busy; }
    // The outcome of the last capture ("Saved <name>.", "Capture cancelled.", …); empty
    // while one runs and before the first.
    QString message() const { return m_message; }
    // The last picture came back black: the screen can't be read as things stand.
    bool needsRelaunch() const { return m_needsRelaunch; }
    // Whether the screen could be read, as the last capture found.
    bool isPermitted() const { return m_permitted; }
    // The file the last capture wrote (empty when none).
    QString lastSaved() const { return m_lastSaved; }

Q_SIGNALS:
    void changed();
    // The picture is about to be written under this name. A file that appears there first
    // (another program's) is kept: the picture then goes to the next free "name (n).ext".
    void saving(const QString& path);
    // A capture has ended, whatever its outcome.
    void finished();

private:
    using QObject::QObject;
    void finish(const ScreenshotCapture::Settings& settings, const QImage& image, std::exception_ptr error);
    void save(const ScreenshotCapture::Settings& settings, const QImage& image);

    bool m_busy = false;
    QString m_message;
    bool m_needsRelaunch = false;
    bool m_permitted = true;
    QString m_lastSaved;
};
