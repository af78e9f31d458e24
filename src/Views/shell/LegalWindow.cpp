#include "Views/shell/LegalWindow.h"

#include "Views/shell/LegalView.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {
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
}

LegalWindow* LegalWindow::showShared()
{
    if (!g_window)
        g_window = new LegalWindow; // kept (hidden) when closed, shown again when asked
    g_window->show();
    g_window->setWindowState(g_window->windowState() & ~Qt::WindowMinimized);
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}

LegalWindow* LegalWindow::existing()
{
    return g_window;
}
