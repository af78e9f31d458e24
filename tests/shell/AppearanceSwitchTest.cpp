#include "Engine/JobQueue.h"
#include "Engine/SettingsStore.h"
#include "Views/MainWindow.h"
#include "Views/Studio.h"
#include "Views/TarvelApp.h"
#include "Views/ToolPage.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace {
QLabel* pageTitle(QWidget* screen)
{
    for (QLabel* l : screen->findChildren<QLabel*>()) {
        if (l->font().pixelSize() == 36)
            return l;
    }
    return nullptr;
}
} // namespace

TEST(AppearanceSwitch, Probe)
{
    TarvelApp::applyAppearance(false);
    JobQueue queue;
    MainWindow window(queue, SettingsStore::shared());
    window.resize(MainWindow::defaultSize);
    window.show();
    window.selectTool(Tool::converter);
    QCoreApplication::processEvents();
    {
        QLabel* title = pageTitle(window.screen());
        Studio::onAppearanceChange(title, [title] { fprintf(stderr, "apply dark=%d ink=%s cur=%s\n", Studio::isDark(), qPrintable(Studio::ink().name()), qPrintable(title->palette().color(QPalette::WindowText).name())); });
    }
    TarvelApp::applyAppearance(true);
    fprintf(stderr, "after: %s\n", qPrintable(pageTitle(window.screen())->palette().color(QPalette::WindowText).name()));
    QCoreApplication::processEvents();
    for (Tool t : allTools()) {
        window.selectTool(t);
        QCoreApplication::processEvents();
        QLabel* title = pageTitle(window.screen());
        if (!title) { ADD_FAILURE() << "no title " << rawValue(t).toStdString(); continue; }
        EXPECT_EQ(title->palette().color(QPalette::WindowText).name(), Studio::ink().name()) << rawValue(t).toStdString();
        window.grab().save(QString("/tmp/shots/polish2/probe-%1.png").arg(rawValue(t)));
    }
    TarvelApp::applyAppearance(false);
}
