#pragma once
#include "Views/shell/DesktopAppearance.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class JobQueue;
class MainWindow;
class SettingsStore;

// The app: its one job queue for the whole process, shared by every main window, the
// main windows themselves, and the work done once launching has finished.
class TarvelApp : public QObject {
    Q_OBJECT
public:
    explicit TarvelApp(SettingsStore& settings, QObject* parent = nullptr);
    ~TarvelApp() override;

    JobQueue& queue();
    SettingsStore& settings() const { return m_settings; }

    // Opens another main window (1280 × 800, its own selection, the shared queue).
    MainWindow* newWindow();
    QList<MainWindow*> windows() const;

    // One background refresh of the encoder list and the update controller's creation.
    void finishLaunching();

    // Tarvel was launched again: the front main window comes forward, restored if minimised
    // or hidden, on the Screen Recorder while a recording runs (its Stop is what the user
    // came back for); a new one when none is open.
    void reopen();

    // The process entry: parses the command line, sets up the appearance, opens the first
    // window and runs the event loop.
    //   --appearance dark|light  (or TARVEL_APPEARANCE) sets a dark or light palette;
    //                            otherwise the desktop's light or dark choice is followed
    //                            live, and without one the desktop's palette is used.
    //   --benchmark-startup      prints the milliseconds from process start to the first
    //                            window's first paint and the threads running then, then quits.
    // A launch while Tarvel runs in the same session hands over to it (reopen()) and exits.
    static int main(int argc, char** argv);

    // "dark", "light" or none, from the arguments and then the environment.
    static std::optional<bool> requestedDarkAppearance(const QStringList& arguments);
    // Applies a palette for the appearance (Fusion style, so the palette is honoured).
    static void applyAppearance(bool dark);
    // The appearance at launch: a choice on the command line (or in TARVEL_APPEARANCE) is
    // applied and kept; otherwise the desktop's choice is read from the desktop portal on
    // `bus` and followed while the app runs, through the returned object (owned by `owner`).
    // Without a bus the app keeps the style's own look and nothing is followed.
    static DesktopAppearance* setUpAppearance(const QStringList& arguments, const std::optional<QDBusConnection>& bus,
                                              QObject* owner);
    // The desktop's choice: dark or light as applyAppearance() gives them; "no preference"
    // puts back the style and palette the desktop gave the app.
    static void applyDesktopScheme(DesktopAppearance::Scheme scheme);

private:
    SettingsStore& m_settings;
    std::unique_ptr<JobQueue> m_queue;
    QList<QPointer<MainWindow>> m_windows;
};
