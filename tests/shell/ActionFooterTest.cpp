/*
 * Checks where the main window puts the button that queues work, with three waiting jobs taking up
 * room in the queue panel. The first test walks through all tools at the default and the smallest
 * window size and compares the visible button's rectangle with the window, the queue panel and the
 * scrolling area. Tools that showed a button are collected across both sizes and compared with a
 * fixed list at the end. The second test covers screens that have no footer bar.
 */
#include "Engine/core/Job.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/Tool.h"
#include "Engine/jobs/ThumbnailsJob.h"
#include "TestSupport.h"
#include "Views/shell/MainWindow.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/QueueView.h"

#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace {
// Jobs that never run: the queue panel shows three waiting rows.
QList<JobPtr> waitingJobs(int n)
{
    QList<JobPtr> jobs;
    for (int i = 0; i < n; ++i)
        jobs << std::make_shared<Job>(QStringLiteral("Waiting job %1").arg(i + 1), QString(), QStringList {},
                                      [](const ProgressCallback&, std::stop_token) {});
    return jobs;
}

void settle()
{
    // The condition never holds, so the wait can only end at its time limit.
    TestSupport::waitUntil([] { return false; }, 30);
}

// The action is wholly on screen: nothing clips it, and it sits above the queue panel.
void expectFullyVisible(MainWindow& window, AddToQueueButton* action, const std::string& where)
{
    // A failed ASSERT leaves only this helper; the calling test carries on with its next step.
    QPushButton* button = action->button();
    ASSERT_TRUE(button->isVisible()) << where;
    // The visible region leaves out what parent widgets cut off, so a button with its lower rows
    // hidden gives a shorter rectangle than its own.
    EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << where << ": the button is clipped";
    const QRect inWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
    EXPECT_TRUE(window.rect().contains(inWindow)) << where;
    // Both positions are mapped to window coordinates to be comparable. QRect::bottom() is the
    // last row inside: a button at y 100, 40 high, ends at 139 and clears a panel that starts at
    // 140.
    const int queueTop = window.queueView()->mapTo(&window, QPoint(0, 0)).y();
    EXPECT_LE(inWindow.bottom(), queueTop) << where << ": the button is under the queue panel";
    // Not inside the scrolling area, so no page length can push it away.
    EXPECT_FALSE(window.scrollArea()->isAncestorOf(button)) << where;
}
} // namespace

TEST(MainWindow, ActionStaysInViewAboveAFullQueueAtEverySize)
{
    SettingsStore& settings = SettingsStore::shared();
    JobQueue queue;
    queue.append(waitingJobs(3));
    QList<Tool> withAction;
    // The invalid QSize() stands for the smallest size, which can only be asked of a window once
    // it exists.
    for (const QSize size : {MainWindow::defaultSize, QSize()}) {
        MainWindow window(queue, settings);
        window.show();
        window.resize(size.isValid() ? size : window.minimumSizeHint());
        settle();
        // Without the list open, the panel would take less room and the checks below would prove
        // little.
        ASSERT_TRUE(window.queueView()->isListShown());
        if (!size.isValid()) {
            EXPECT_LE(window.centralWidget()->height(), MainWindow::minimumContentSize.height() + 1);
            EXPECT_LE(window.centralWidget()->width(), MainWindow::minimumContentSize.width() + 1);
        }
        for (Tool tool : allTools()) {
            window.selectTool(tool);
            settle();
            const std::string where = title(tool).toStdString() + " at " + std::to_string(window.width()) + "x"
                + std::to_string(window.height());
            QList<AddToQueueButton*> actions;
            for (AddToQueueButton* a : window.findChildren<AddToQueueButton*>())
                if (a->isVisible())
                    actions << a;
            // A tool without a button is passed over here; the list at the end of the test catches
            // one that should have had it.
            if (actions.isEmpty())
                continue;
            EXPECT_EQ(actions.size(), 1) << where;
            if (!withAction.contains(tool))
                withAction << tool;
            expectFullyVisible(window, actions.first(), where);
            ASSERT_NE(window.footerBar(), nullptr) << where;
        }
        // Thumbnails shows its other action in single-frame mode.
        settings.setValue(ThumbnailsJob::modeKey, QStringLiteral("Single frame"));
        // The mode is stored before the tool is selected, so it is already set when the screen is
        // shown.
        window.selectTool(Tool::thumbnails);
        settle();
        for (AddToQueueButton* a : window.findChildren<AddToQueueButton*>())
            if (a->isVisible())
                expectFullyVisible(window, a, "Thumbnails, single frame");
        // Removed again so the next window size and later tests don't start in single-frame mode.
        settings.remove(ThumbnailsJob::modeKey);
    }
    // Every screen that queues work was looked at (screens built later add themselves).
    for (Tool tool : {Tool::converter, Tool::compressor, Tool::trim, Tool::merge, Tool::quickEdit, Tool::watermark,
                      Tool::gif, Tool::thumbnails, Tool::audio, Tool::audioEditor, Tool::crop, Tool::stabilizer})
        EXPECT_TRUE(withAction.contains(tool)) << title(tool).toStdString();
}

TEST(MainWindow, ScreensWithoutAnActionHaveNoFooterBar)
{
    JobQueue queue;
    MainWindow window(queue, SettingsStore::shared());
    for (Tool tool : {Tool::info, Tool::settings}) {
        window.selectTool(tool);
        EXPECT_EQ(window.footerBar(), nullptr) << title(tool).toStdString();
    }
    // Shows that the null results above come from the screens chosen, not from a window that never
    // has a footer bar.
    window.selectTool(Tool::converter);
    EXPECT_NE(window.footerBar(), nullptr);
}
