/*
 * Opens the main window at its minimum and default sizes, selects each tool in turn and checks
 * that the scroll area has nothing to scroll sideways.
 */
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/Tool.h"
#include "TestSupport.h"
#include "Views/shell/MainWindow.h"

#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

// Every screen fits the detail column at the smallest window size: nothing needs a
// sideways scroll bar.
TEST(MainWindow, EveryScreenFitsTheNarrowestWindow)
{
    // A settings file of its own keeps these windows away from the shared store.
    SettingsStore settings(TestSupport::freshDir("width") + "/s.json");
    JobQueue queue;
    for (const QSize size : {MainWindow::minimumContentSize, MainWindow::defaultSize}) {
        MainWindow window(queue, settings);
        window.resize(size);
        window.show();
        for (const ToolSection& section : toolSections()) {
            for (Tool tool : section.tools) {
                window.selectTool(tool);
                // The condition is never true, so this simply waits 30 ms for the new screen's
                // layout to settle.
                TestSupport::waitUntil([] { return false; }, 30);
                QScrollBar* bar = window.scrollArea()->horizontalScrollBar();
                EXPECT_FALSE(bar->isVisible() && bar->maximum() > 0)
                    << title(tool).toStdString() << " at " << size.width() << "x" << size.height() << " needs "
                    << bar->maximum() << " px more";
            }
        }
        // Settings was already visited among the sections. This check is stricter: the range
        // itself must be zero, even when the bar is hidden.
        window.selectTool(Tool::settings);
        TestSupport::waitUntil([] { return false; }, 30);
        EXPECT_EQ(window.scrollArea()->horizontalScrollBar()->maximum(), 0) << "Settings";
    }
}
