/*
 * Takes the app's visible windows off the screen and puts them back through a move-only value that
 * restores them when it is destroyed. take() records each window with its state, at the same index
 * in two lists, before hiding or minimising it; restore() walks those lists.
 */
#include "Engine/capture/AppWindows.h"

#include "Engine/capture/ScreenshotSelection.h"

#include <QGuiApplication>

namespace AppWindows {

QList<QWindow*> shown()
{
    const QList<QWindow*> overlays = ScreenshotSelection::openWindows();
    QList<QWindow*> list;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && !overlays.contains(window) && window->type() != Qt::Desktop)
            list << window;
    return list;
}

Hidden& Hidden::operator=(Hidden&& other) noexcept
{
    if (this != &other) {
        // Windows already held here come back first; overwriting the lists would leave them
        // hidden.
        restore();
        m_windows = std::exchange(other.m_windows, {});
        m_states = std::exchange(other.m_states, {});
        m_active = std::exchange(other.m_active, {});
    }
    return *this;
}

void Hidden::restore()
{
    // Emptying the members first makes a second call, or the destructor after it, do nothing.
    const QList<Qt::WindowStates> states = std::exchange(m_states, {});
    const QList<QPointer<QWindow>> windows = std::exchange(m_windows, {});
    QWindow* active = std::exchange(m_active, {});
    for (qsizetype i = 0; i < windows.size(); ++i) {
        // The pointer is null once its window has been destroyed.
        if (!windows[i])
            continue;
        windows[i]->setWindowStates(states[i]);
        windows[i]->setVisible(true);
        windows[i]->raise();
        if (!active)
            active = windows[i];
    }
    // A window shown again is new to the window manager, which may leave it behind
    // whatever came to the front meanwhile.
    if (active && active->isVisible()) {
        active->raise();
        active->requestActivate();
    }
}

Hidden Hidden::take(bool minimising)
{
    Hidden taken;
    // Read before the loop, since hiding a window can move the focus.
    QWindow* focus = QGuiApplication::focusWindow();
    for (QWindow* window : shown()) {
        taken.m_windows << window;
        taken.m_states << (window->windowStates() & ~Qt::WindowMinimized);
        if (window == focus)
            taken.m_active = window;
        if (minimising)
            window->showMinimized();
        else
            window->setVisible(false);
    }
    return taken;
}

Hidden hide()
{
    return Hidden::take(false);
}

Hidden minimise()
{
    return Hidden::take(true);
}

} // namespace AppWindows
