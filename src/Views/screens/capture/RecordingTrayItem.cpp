/*
 * Builds a system tray icon whose click or menu entry stops the recorder. The recorder's signals
 * drive it: the start signal refreshes the texts and shows the icon, elapsed-time changes refresh
 * the texts again, and the finish signal hides the icon. Time flows from the recorder through
 * title() into the tooltip and the disabled menu line, with no copy kept here.
 */
#include "Views/screens/capture/RecordingTrayItem.h"

#include "Engine/capture/ScreenRecorder.h"
#include "Views/theme/Studio.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace {
// A red disc with a white stop square: the tray has no symbol of that name.
QIcon stopIcon()
{
    QIcon icon;
    // A tray picks its own icon size, so the disc is drawn separately at several sizes rather than
    // scaled from one.
    for (int size : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0x45, 0x3A));
        p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
        p.setBrush(Qt::white);
        // At 48 pixels the square is 16.32 wide and starts at 15.84, which centres it.
        const double s = size * 0.34;
        p.drawRoundedRect(QRectF((size - s) / 2, (size - s) / 2, s, s), size * 0.05, size * 0.05);
        icon.addPixmap(pixmap);
    }
    return icon;
}
} // namespace

RecordingTrayItem& RecordingTrayItem::install(ScreenRecorder& recorder)
{
    // Created on the first call and owned by the application object; later calls return the same
    // item and ignore their argument.
    static RecordingTrayItem* item = new RecordingTrayItem(recorder, qApp);
    return *item;
}

RecordingTrayItem::RecordingTrayItem(ScreenRecorder& recorder, QObject* parent)
    : QObject(parent)
    , m_recorder(recorder)
    , m_icon(new QSystemTrayIcon(stopIcon(), this))
{
    // Some desktops have no tray (GNOME without an extension): Tarvel then only minimises.
    m_recorder.setStopInTray(QSystemTrayIcon::isSystemTrayAvailable());
    auto* menu = new QMenu;
    // The tray icon doesn't take ownership of its context menu, and a QMenu can't have this plain
    // QObject as parent, so its deletion is tied to this object's destruction.
    connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
    m_elapsed = menu->addAction(QString());
    m_elapsed->setEnabled(false);
    m_stop = menu->addAction(QStringLiteral("Stop Recording"));
    m_icon->setContextMenu(menu);
    connect(m_stop, &QAction::triggered, &m_recorder, &ScreenRecorder::stop);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other activations, such as the right click that opens the menu, must not end the
        // recording.
        if (reason == QSystemTrayIcon::Trigger)
            m_recorder.stop();
    });
    connect(&m_recorder, &ScreenRecorder::recordingStarted, this, [this] {
        refresh();
        m_icon->show();
    });
    connect(&m_recorder, &ScreenRecorder::recordingFinished, m_icon, &QSystemTrayIcon::hide);
    connect(&m_recorder, &ScreenRecorder::elapsedChanged, this, &RecordingTrayItem::refresh);
    refresh();
}

QString RecordingTrayItem::title() const
{
    return ' ' + ScreenRecorder::clock(m_recorder.elapsed());
}

void RecordingTrayItem::refresh()
{
    m_icon->setToolTip(QStringLiteral("Stop recording \u2014") + title());
    m_elapsed->setText(QStringLiteral("Recording") + title());
}
