#pragma once
#include <QList>
#include <QPointer>
#include <QWindow>

// The app's own top-level windows, taken off the screen while something is captured and
// put back afterwards. X11 has no way to leave a shown window out of a screen grab or an
// x11grab recording, so they are hidden rather than excluded. Main thread.
namespace AppWindows {

// The app's windows that are on screen now (overlays excluded).
QList<QWindow*> shown();

// Hides the shown windows; they come back when the last copy of this value goes: in their
// earlier states but not minimised (also one the user put away meanwhile: what hid them has
// an outcome to show), raised, and the one that had the focus active again.
class Hidden {
public:
    Hidden() = default;
    Hidden(Hidden&& other) noexcept
        : m_windows(std::exchange(other.m_windows, {}))
        , m_states(std::exchange(other.m_states, {}))
        , m_active(std::exchange(other.m_active, {}))
    {
    }
    Hidden& operator=(Hidden&& other) noexcept;
    Hidden(const Hidden&) = delete;
    Hidden& operator=(const Hidden&) = delete;
    ~Hidden() { restore(); }
    bool isEmpty() const { return m_windows.isEmpty(); }
    // Shows them again now (also done by the destructor).
    void restore();

private:
    friend Hidden hide();
    friend Hidden minimise();
    static Hidden take(bool minimising);
    QList<QPointer<QWindow>> m_windows;
    QList<Qt::WindowStates> m_states; // their states before, without minimised
    QPointer<QWindow> m_active;
};

Hidden hide();
// Minimises them instead, where the user must be able to come back (no tray to stop a
// recording from); they return to their states when the last copy goes.
Hidden minimise();

} // namespace AppWindows
