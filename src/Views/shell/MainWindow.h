#pragma once
#include "Engine/core/Tool.h"

#include <QMainWindow>

class FFmpegBanner;
class JobQueue;
class QScrollArea;
class QueueView;
class SettingsStore;
class Sidebar;
class TarvelApp;

// One main window: the sidebar, then the detail column with the missing-FFmpeg banner,
// the selected tool's screen in a scroll area (built anew on every switch), the screen's
// footer (output folder and action) pinned under the scroll area, and the queue panel.
// Each window has its own selection; all share the app's one queue.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(JobQueue& queue, SettingsStore& settings, TarvelApp* app = nullptr, QWidget* parent = nullptr);

    static constexpr QSize defaultSize{1280, 800};
    static constexpr QSize minimumContentSize{980, 680};

    Tool tool() const;
    void selectTool(Tool tool);
    // The selected tool's screen (inside the scroll area).
    QWidget* screen() const { return m_screen; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The bar under the scroll area holding the screen's footer; null for screens without one.
    QWidget* footerBar() const { return m_footerBar; }
    Sidebar* sidebar() const { return m_sidebar; }
    QueueView* queueView() const { return m_queueView; }
    FFmpegBanner* banner() const { return m_banner; }
    JobQueue& queue() const { return m_queue; }

private:
    void buildMenus();
    void showScreen(Tool tool);

    JobQueue& m_queue;
    SettingsStore& m_settings;
    TarvelApp* m_app;
    Sidebar* m_sidebar = nullptr;
    QWidget* m_detail = nullptr;
    FFmpegBanner* m_banner = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_screen = nullptr;
    QWidget* m_footerBar = nullptr;
    QueueView* m_queueView = nullptr;
};
