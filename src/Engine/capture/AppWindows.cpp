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
    }
    return *this;
}

void Hidden::restore()
{
    for (const QPointer<QWindow>& window : std::exchange(m_windows, {}))
        if (window)
            window->setVisible(true);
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

} // namespace AppWindows
