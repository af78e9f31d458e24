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
        restore();
        m_windows = std::exchange(other.m_windows, {});
        m_states = std::exchange(other.m_states, {});
    }
    return *this;
}

void Hidden::restore()
{
    const QList<Qt::WindowStates> states = std::exchange(m_states, {});
    const QList<QPointer<QWindow>> windows = std::exchange(m_windows, {});
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (!windows[i])
            continue;
        if (i < states.size())
            windows[i]->setWindowStates(states[i]);
        windows[i]->setVisible(true);
    }
}

Hidden hide()
{
    Hidden hidden;
    for (QWindow* window : shown()) {
        hidden.m_windows << window;
        window->setVisible(false);
    }
    return hidden;
}

Hidden minimise()
{
    Hidden minimised;
    for (QWindow* window : shown()) {
        minimised.m_windows << window;
        minimised.m_states << (window->windowStates() & ~Qt::WindowMinimized);
        window->showMinimized();
    }
    return minimised;
}

} // namespace AppWindows
