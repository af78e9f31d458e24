/*
 * Assembles a main window and swaps the tool screen inside it. The sidebar holds the selection:
 * its toolSelected signal leads to showScreen(), which removes the previous scroll area and footer
 * bar, has ScreenFactory build the new screen and puts both back at the same place in the detail
 * column. That place is counted from the banner, so the banner must be in the column before the
 * first switch. The queue and settings are references owned elsewhere and must outlive the window.
 */
#include "Views/shell/MainWindow.h"

#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/Updates.h"
#include "Views/shell/AppResources.h"
#include "Views/toolkit/Divider.h"
#include "Views/toolkit/FFmpegBanner.h"
#include "Views/shell/LegalView.h"
#include "Views/shell/LegalWindow.h"
#include "Views/toolkit/QueueView.h"
#include "Views/shell/ScreenContext.h"
#include "Views/shell/ScreenFactory.h"
#include "Views/shell/Sidebar.h"
#include "Views/theme/SlimScrollBars.h"
#include "Views/theme/Studio.h"
#include "Views/theme/StudioFill.h"
#include "Views/shell/TarvelApp.h"
#include "Views/toolkit/ToolPage.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {
// Calls back after every resize of a widget, while `context` lives.
class ResizeWatch : public QObject {
public:
    // The filter belongs to the context, not to the watched widget. When the context is destroyed,
    // Qt drops the filter with it, so the callback can safely refer to things that live as long as
    // the context.
    static void on(QWidget* watched, QObject* context, std::function<void()> callback)
    {
        watched->installEventFilter(new ResizeWatch(context, std::move(callback)));
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_callback();
        // The event is only observed; returning true would keep the resize from the widget itself.
        return false;
    }

private:
    ResizeWatch(QObject* context, std::function<void()> callback)
        : QObject(context),
          m_callback(std::move(callback))
    { }
    std::function<void()> m_callback;
};
} // namespace

// The app may be null, in which case New Window does nothing.
MainWindow::MainWindow(JobQueue& queue, SettingsStore& settings, TarvelApp* app, QWidget* parent)
    : QMainWindow(parent)
    , m_queue(queue)
    , m_settings(settings)
    , m_app(app)
{
    AppResources::ensureLoaded();
    setWindowTitle(QStringLiteral("Tarvel"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/tarvel.svg")));
    // Closing destroys the window, so it must be created with new and not on the stack.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* content = new QWidget(this);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new Sidebar(content);
    row->addWidget(m_sidebar);
    row->addWidget(new Divider(Qt::Vertical, content));

    m_detail = new StudioFill(&Studio::canvas, content);
    m_detail->setObjectName(QStringLiteral("detail"));
    auto* column = new QVBoxLayout(m_detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_banner = new FFmpegBanner(settings, m_detail);
    column->addWidget(m_banner);
    // Slot for the scroll area, rebuilt on every switch.
    column->addStretch(1);
    // The stretch before this line only holds the place until the first showScreen() takes it out.
    column->addWidget(new Divider(Qt::Horizontal, m_detail));
    m_queueView = new QueueView(queue, true, m_detail);
    column->addWidget(m_queueView);
    row->addWidget(m_detail, 1);

    setCentralWidget(content);
    // The minimum is set on the content, so the menu bar's height comes on top of it.
    content->setMinimumSize(minimumContentSize);
    resize(defaultSize);

    connect(m_sidebar, &Sidebar::toolSelected, this, &MainWindow::showScreen);
    auto* toggle = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), this);
    toggle->setContext(Qt::WindowShortcut);
    connect(toggle, &QShortcut::activated, m_sidebar, &Sidebar::toggleCompact);

    buildMenus();
    Studio::onAppearanceChange(this, [this] { Studio::applyTint(this); });
    // Connecting the signal doesn't emit it, so the first screen is requested directly. This needs
    // the sidebar, the banner and the column to be in place.
    showScreen(m_sidebar->selected());
}

Tool MainWindow::tool() const
{
    return m_sidebar->selected();
}

// Only the sidebar is told, because tool() reads the selection back from there and the two must
// agree.
void MainWindow::selectTool(Tool tool)
{
    m_sidebar->setSelected(tool);
}

// Runs for the first screen and for every later switch. Between the removal of the old parts and
// the end of the function, m_scroll, m_screen and m_footerBar are replaced together; m_footerBar
// stays null for a screen without a footer.
void MainWindow::showScreen(Tool tool)
{
    auto* column = static_cast<QVBoxLayout*>(m_detail->layout());
    // With the banner at index 0 the slot is 1, the footer bar goes to 2, and the divider and
    // queue follow.
    const int slot = column->indexOf(m_banner) + 1;
    if (m_scroll) {
        // The old screen goes with its transient state; stored settings stay in the store.
        column->removeWidget(m_scroll);
        // Deletion waits for the event loop, since the switch may have been started by code still
        // running in the old screen. Hiding it keeps it from being painted over the new one until
        // then.
        m_scroll->hide();
        m_scroll->deleteLater();
        m_scroll = nullptr;
        m_screen = nullptr;
        // The footer was taken out of the page into this bar, a child of the detail column, so it
        // has to be removed separately from the scroll area.
        if (m_footerBar) {
            column->removeWidget(m_footerBar);
            m_footerBar->hide();
            m_footerBar->deleteLater();
            m_footerBar = nullptr;
        }
    } else if (auto* item = column->itemAt(slot); item && item->spacerItem()) {
        // Only the first call gets here. removeItem() gives the item back to the caller, hence the
        // delete.
        column->removeItem(item);
        delete item;
    }

    m_scroll = new QScrollArea(m_detail);
    m_scroll->setObjectName(QStringLiteral("screenScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    SlimScrollBars::apply(m_scroll);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    auto* padded = new QWidget(holder);
    // Caps the line length on wide windows. In a viewport 1500 wide the page stops at 1210, and
    // the stretches on either side share the remaining 290, which centres it.
    padded->setMaximumWidth(1210);
    padded->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* pad = new QVBoxLayout(padded);
    pad->setContentsMargins(34, 21, 34, 24);
    pad->setSpacing(0);
    // The factory returns a widget without a parent; the next line gives it an owner.
    m_screen = ScreenFactory::make(tool, ScreenContext{m_queue, m_settings});
    m_screen->setParent(padded);
    pad->addWidget(m_screen);
    pad->addStretch(1);
    centre->addStretch(0);
    centre->addWidget(padded, 1);
    centre->addStretch(0);
    m_scroll->setWidget(holder);
    holder->setAutoFillBackground(false); // setWidget turned it on; the canvas shows through
    // Stretch 1 gives the scroll area the spare height, so the parts below it stay at the bottom.
    column->insertWidget(slot, m_scroll, 1);
    m_scroll->verticalScrollBar()->setValue(0);

    // The footer stays in view whatever the page's length, the window's height or the queue.
    auto* page = qobject_cast<ToolPage*>(m_screen);
    // A screen may hold its ToolPage inside rather than be one.
    if (!page)
        page = m_screen->findChild<ToolPage*>();
    if (QWidget* footer = page ? page->takeFooter() : nullptr) {
        m_footerBar = new QWidget(m_detail);
        m_footerBar->setObjectName(QStringLiteral("footerBar"));
        auto* barColumn = new QVBoxLayout(m_footerBar);
        barColumn->setContentsMargins(0, 0, 0, 0);
        barColumn->setSpacing(0);
        // A hairline over the footer while the page runs on under it.
        auto* edge = new Divider(Qt::Horizontal, m_footerBar);
        barColumn->addWidget(edge);
        auto* barRow = new QHBoxLayout;
        barRow->setContentsMargins(0, 0, 0, 0);
        barRow->setSpacing(0);
        barColumn->addLayout(barRow);
        auto* barPadded = new QWidget(m_footerBar);
        // Same maximum width and side margins as the page above, so the left and right edges line
        // up.
        barPadded->setMaximumWidth(1210);
        barPadded->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* barPad = new QVBoxLayout(barPadded);
        barPad->setContentsMargins(34, 10, 34, 14);
        barPad->addWidget(footer);
        barRow->addStretch(0);
        barRow->addWidget(barPadded, 1);
        barRow->addStretch(0);
        // The screen's own parts may still refer to its buttons: they go together.
        connect(m_screen, &QObject::destroyed, footer, &QObject::deleteLater);
        // Directly below the scroll area and above the divider of the queue.
        column->insertWidget(slot + 1, m_footerBar);
        // As wide as the page above it: the scroll bar's width is left free on the right.
        ResizeWatch::on(m_scroll->viewport(), m_footerBar, [this, barRow] {
            // With a scroll area 1000 wide and a viewport of 990, the right margin becomes 10;
            // without a scroll bar it is 0. The bar is the context, so the callback ends with it.
            barRow->setContentsMargins(0, 0, std::max(0, m_scroll->width() - m_scroll->viewport()->width()), 0);
        });
        // A maximum of 0 means the whole page fits and nothing runs under the footer.
        const auto showEdge = [edge](int, int max) { edge->setVisible(max > 0); };
        connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, edge, showEdge);
        // rangeChanged reports changes only, so the starting state is set by hand.
        showEdge(0, m_scroll->verticalScrollBar()->maximum());
    }
}

void MainWindow::buildMenus()
{
    QMenu* appMenu = menuBar()->addMenu(QStringLiteral("&Tarvel"));
    QAction* about = appMenu->addAction(QStringLiteral("About Tarvel"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] {
        // The text is HTML, so the version is escaped before it goes in.
        QMessageBox::about(this, QStringLiteral("About Tarvel"),
            QStringLiteral("<b>Tarvel</b><br>Version %1<br><br>A media toolbox: convert, compress, trim and more.")
                .arg(LegalView::appVersion().toHtmlEscaped()));
    });

    // The app's own commands, right after the About item.
    QAction* updates = appMenu->addAction(QStringLiteral("Check for Updates…"));
    updates->setObjectName(QStringLiteral("checkForUpdates"));
    UpdateController* controller = Updates::shared().controller();
    // Without a controller the item stays visible but disabled, and nothing is connected to it.
    updates->setEnabled(controller != nullptr);
    if (controller)
        connect(updates, &QAction::triggered, controller, &UpdateController::checkForUpdates);
    QAction* legal = appMenu->addAction(QStringLiteral("Legal && Open Source Licenses…"));
    legal->setObjectName(QStringLiteral("legalLicenses"));
    // All main windows lead to the same legal window.
    connect(legal, &QAction::triggered, this, [] { LegalWindow::showShared(); });
    appMenu->addSeparator();

    QAction* newWindow = appMenu->addAction(QStringLiteral("New Window"));
    newWindow->setObjectName(QStringLiteral("newWindow"));
    newWindow->setShortcut(QKeySequence::New);
    connect(newWindow, &QAction::triggered, this, [this] {
        if (m_app)
            m_app->newWindow();
    });
    QAction* close = appMenu->addAction(QStringLiteral("Close Window"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);
    appMenu->addSeparator();
    QAction* quit = appMenu->addAction(QStringLiteral("Quit Tarvel"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Each window gets a close event and can refuse it, which stops the quit.
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
}
