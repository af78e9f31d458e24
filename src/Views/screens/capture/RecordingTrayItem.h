#pragma once
#include <QObject>

class QAction;
class QSystemTrayIcon;
class ScreenRecorder;

// The stop item in the desktop's tray while a recording runs: its tooltip and menu show the
// elapsed time, and its action (or a click on it) stops the recording from anywhere, also
// while Tarvel's windows are hidden. One for the app, made with the first recorder page.
class RecordingTrayItem : public QObject {
    Q_OBJECT
public:
    static RecordingTrayItem& install(ScreenRecorder& recorder);

    QSystemTrayIcon* icon() const { return m_icon; }
    QAction* stopAction() const { return m_stop; }
    // " 0:12", as the title beside the symbol would read.
    QString title() const;

private:
    RecordingTrayItem(ScreenRecorder& recorder, QObject* parent);
    void refresh();
    ScreenRecorder& m_recorder;
    QSystemTrayIcon* m_icon;
    QAction* m_elapsed;
    QAction* m_stop;
};
