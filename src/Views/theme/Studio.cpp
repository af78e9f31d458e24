/*
 * Resolves the app's colours for the current appearance and re-applies them when it flips. Each
 * colour function asks isDark(), which takes the override first and the application palette
 * second. onAppearanceChange runs a callback and hands it to a watcher that listens for palette
 * events on its widget. A single hub on the application sweeps the shared watcher list as well,
 * for widgets the events don't reach. Both routes end in refresh(), which acts only if the
 * appearance differs from the one last applied.
 */
#include "Views/theme/Studio.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {
// Empty means the palette decides; a stored true or false wins over it.
std::optional<bool> g_darkOverride;

class AppearanceWatcher;
// Does not own its entries: a watcher adds itself when built and removes itself when destroyed, so
// the list holds living watchers only.
QList<AppearanceWatcher*> g_watchers;

class AppearanceWatcher : public QObject {
public:
    // Being a child of the widget ends the watcher with it. m_dark starts at the current
    // appearance, so the callback must already have run for it.
    AppearanceWatcher(QWidget* widget, std::function<void()> apply)
        : QObject(widget), m_apply(std::move(apply)), m_dark(Studio::isDark())
    {
        widget->installEventFilter(this);
        g_watchers.append(this);
    }
    ~AppearanceWatcher() override { g_watchers.removeOne(this); }

    // Re-applies once per flip of the appearance; the widget's own setPalette and
    // setStyleSheet calls send palette events too and must not loop.
    void refresh()
    {
        const bool dark = Studio::isDark();
        // From light to dark, the first event finds true against false and applies; the palette
        // events that follow find true against true and stop here.
        if (dark == m_dark || m_busy)
            return;
        // Stored before the callback runs, so palette events it causes already see the new value.
        // m_busy also stops a nested call that would see a different one.
        m_dark = dark;
        m_busy = true;
        m_apply();
        m_busy = false;
        if (auto* w = qobject_cast<QWidget*>(parent()))
            w->update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Windows get ApplicationPaletteChange and the widgets inside them PaletteChange as
        // the new palette spreads; this keeps the order "palette first, then our colours".
        const auto type = event->type();
        if (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange)
            refresh();
        // False lets the event travel on to the widget, which still has to handle it.
        return false;
    }

private:
    std::function<void()> m_apply;
    bool m_dark;
    bool m_busy = false;
};

// Widgets with a style sheet (and their children) are left out when Qt spreads a new
// palette, so they never see a palette event. One sweep after every application palette
// change reaches them too.
class AppearanceHub : public QObject {
public:
    static void ensure()
    {
        // One hub for the process, made on the first call that finds an application object.
        // Without one the pointer stays null and a later call tries again.
        static AppearanceHub* hub = nullptr;
        if (!hub && qApp) {
            hub = new AppearanceHub(qApp);
            qApp->installEventFilter(hub);
        }
    }

protected:
    explicit AppearanceHub(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt posts the change to each window after telling the application; queue twice
        // so the sweep runs once those posted events have spread the new palette.
        if (event->type() == QEvent::ApplicationPaletteChange && !m_pending) {
            // Further palette changes are merged into the sweep already queued, until sweep()
            // clears the flag.
            m_pending = true;
            QMetaObject::invokeMethod(this, [this] {
                QMetaObject::invokeMethod(this, [this] { sweep(); }, Qt::QueuedConnection);
            }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void sweep()
    {
        // Cleared before the refreshes, so a palette change made by one of them can queue another
        // sweep.
        m_pending = false;
        // A refresh may build or delete widgets; walk a guarded copy.
        QList<QPointer<AppearanceWatcher>> list;
        for (AppearanceWatcher* w : g_watchers)
            list.append(w);
        for (const auto& w : list) {
            if (w)
                w->refresh();
        }
    }

    bool m_pending = false;
};

// Splits 0xRRGGBB into channels: 0xE8853A gives 232, 133, 58. Alpha is separate, from 0 to 1.
QColor rgb(quint32 value, double alpha)
{
    QColor c((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    c.setAlphaF(float(alpha));
    return c;
}
} // namespace

bool Studio::isDark()
{
    if (g_darkOverride)
        return *g_darkOverride;
    if (!qApp)
        return false;
    // Half lightness is the border: a window colour of 0x1E1E20 is about 0.12 and counts as dark,
    // 0xF3F2EF is about 0.95 and counts as light.
    return QApplication::palette().color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

void Studio::setDarkOverride(std::optional<bool> dark)
{
    // Only stores the value. No watcher is told, so colours already applied stay until the next
    // palette event or sweep, while colours read during painting change at the next paint.
    g_darkOverride = dark;
}

// Mind the order: the dark colour comes before the light one, but the light alpha before the dark
// one. selected() therefore has 0.10 in light and 0.14 in dark.
QColor Studio::color(quint32 dark, quint32 light, double lightAlpha, double darkAlpha)
{
    return isDark() ? rgb(dark, darkAlpha) : rgb(light, lightAlpha);
}

QColor Studio::canvas() { return color(0x141415, 0xF7F6F3); }
QColor Studio::rail() { return color(0x1E1E20, 0xEFECE6); }
QColor Studio::panel() { return color(0x1E1E20, 0xFFFFFF); }
QColor Studio::inset() { return color(0x27272A, 0xEFECE6); }
QColor Studio::line() { return color(0xFFFFFF, 0x141415, 0.10, 0.10); }
QColor Studio::ink() { return color(0xF5F5F7, 0x161618); }
QColor Studio::muted() { return color(0xA1A1AA, 0x5C5C63); }
QColor Studio::accent() { return color(0xE8853A, 0xC96A24); }
QColor Studio::selected() { return color(0xE8853A, 0xC96A24, 0.10, 0.14); }
QColor Studio::success() { return color(0x32D777, 0x1E8E4F); }
QColor Studio::recording() { return color(0xFF453A, 0xD93829); }

// Only builds and returns the palette; installing it is up to the caller. The dark argument
// decides, not isDark(), so the override has no effect here.
QPalette Studio::applicationPalette(bool dark)
{
    QPalette p;
    auto set = [&p](QPalette::ColorRole role, const QColor& c) { p.setColor(QPalette::All, role, c); };
    const QColor accent = dark ? rgb(0xE8853A, 1) : rgb(0xC96A24, 1);
    if (dark) {
        set(QPalette::Window, rgb(0x1E1E20, 1));
        set(QPalette::WindowText, rgb(0xF5F5F7, 1));
        set(QPalette::Base, rgb(0x19191B, 1));
        set(QPalette::AlternateBase, rgb(0x232326, 1));
        set(QPalette::Text, rgb(0xF5F5F7, 1));
        set(QPalette::Button, rgb(0x2C2C30, 1));
        set(QPalette::ButtonText, rgb(0xF5F5F7, 1));
        set(QPalette::ToolTipBase, rgb(0x2C2C30, 1));
        set(QPalette::ToolTipText, rgb(0xF5F5F7, 1));
        set(QPalette::PlaceholderText, rgb(0x8A8A93, 1));
        set(QPalette::Light, rgb(0x3A3A3F, 1));
        set(QPalette::Midlight, rgb(0x323236, 1));
        set(QPalette::Mid, rgb(0x27272A, 1));
        set(QPalette::Dark, rgb(0x111112, 1));
        set(QPalette::Shadow, rgb(0x000000, 1));
        set(QPalette::BrightText, rgb(0xFFFFFF, 1));
        // Must follow the calls above: they write to every group, Disabled included, and would
        // overwrite these greys.
        p.setColor(QPalette::Disabled, QPalette::WindowText, rgb(0x6E6E76, 1));
        p.setColor(QPalette::Disabled, QPalette::Text, rgb(0x6E6E76, 1));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, rgb(0x6E6E76, 1));
        p.setColor(QPalette::Disabled, QPalette::Button, rgb(0x232326, 1));
    } else {
        set(QPalette::Window, rgb(0xF3F2EF, 1));
        set(QPalette::WindowText, rgb(0x161618, 1));
        set(QPalette::Base, rgb(0xFFFFFF, 1));
        set(QPalette::AlternateBase, rgb(0xF7F6F3, 1));
        set(QPalette::Text, rgb(0x161618, 1));
        set(QPalette::Button, rgb(0xF7F6F3, 1));
        set(QPalette::ButtonText, rgb(0x161618, 1));
        set(QPalette::ToolTipBase, rgb(0xFFFFFF, 1));
        set(QPalette::ToolTipText, rgb(0x161618, 1));
        set(QPalette::PlaceholderText, rgb(0x8A8A90, 1));
        set(QPalette::Light, rgb(0xFFFFFF, 1));
        set(QPalette::Midlight, rgb(0xEFECE6, 1));
        set(QPalette::Mid, rgb(0xC9C6C0, 1));
        set(QPalette::Dark, rgb(0x9E9B95, 1));
        set(QPalette::Shadow, rgb(0x5C5C63, 1));
        set(QPalette::BrightText, rgb(0xFFFFFF, 1));
        p.setColor(QPalette::Disabled, QPalette::WindowText, rgb(0x9E9EA4, 1));
        p.setColor(QPalette::Disabled, QPalette::Text, rgb(0x9E9EA4, 1));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, rgb(0x9E9EA4, 1));
    }
    set(QPalette::Highlight, accent);
    set(QPalette::HighlightedText, rgb(0xFFFFFF, 1));
    set(QPalette::Link, accent);
    set(QPalette::LinkVisited, accent);
    return p;
}

void Studio::applyTint(QWidget* window)
{
    // Starting from the window's own palette keeps its other roles; the Disabled group is left as
    // it is.
    QPalette p = window->palette();
    const QColor a = accent();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, a);
        p.setColor(group, QPalette::Link, a);
        p.setColor(group, QPalette::LinkVisited, a);
    }
    window->setPalette(p);
}

void Studio::onAppearanceChange(QWidget* widget, std::function<void()> apply)
{
    // Applied before the watcher exists, so palette events from this first run don't reach it, and
    // the appearance it then records is the one just applied.
    apply();
    AppearanceHub::ensure();
    new AppearanceWatcher(widget, std::move(apply));
}

void Studio::keepTextColour(QWidget* widget, QColor (*colour)())
{
    onAppearanceChange(widget, [widget, colour] {
        // Read afresh on each run, so changes made to the other roles in the meantime survive.
        QPalette p = widget->palette();
        p.setColor(QPalette::WindowText, colour());
        widget->setPalette(p);
    });
}
