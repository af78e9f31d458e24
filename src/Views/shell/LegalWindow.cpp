/*
 * Keeps one top-level window around a LegalView and hands out the same instance on each request,
 * creating it on the first.
 */
#include "Views/shell/LegalWindow.h"

#include "Views/shell/LegalView.h"

#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
// Becomes null by itself if the window is destroyed, so the next showShared() builds a new one.
QPointer<LegalWindow> g_window;
}

LegalWindow::LegalWindow()
    : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(QStringLiteral("Legal & Credits"));
    setObjectName(QStringLiteral("legal"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new LegalView(this);
    layout->addWidget(m_view);
    setMinimumSize(520, 520);
    resize(560, 640);
    // Closes like every other window: Ctrl+W, and Esc as for a panel.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

LegalWindow* LegalWindow::showShared()
{
    if (!g_window)
        g_window = new LegalWindow; // kept (hidden) when closed, shown again when asked
    g_window->show();
    // Clears only the minimized flag, so a maximized window stays maximized. The steps after it
    // put the window on top and give it the keyboard focus.
    g_window->setWindowState(g_window->windowState() & ~Qt::WindowMinimized);
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}

LegalWindow* LegalWindow::existing()
{
    return g_window;
}
