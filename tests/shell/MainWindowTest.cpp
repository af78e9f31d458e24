/*
 * Builds real main windows inside the test process, drives them through rows, shortcuts, actions
 * and typed text, and reads the outcome back from their widgets. Tests that make a MainWindow
 * directly declare its JobQueue first, so the queue is destroyed after the window that uses it;
 * the others let TarvelApp supply the queue. SettingsStore::shared() and the environment outlive a
 * single test, so a test that sets a value there puts it back at its end. Layout, deletion and
 * jobs finish later than the call that starts them, which is why events are pumped or a condition
 * awaited before many checks.
 */
#include "Engine/core/Job.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/FFmpegBanner.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/shell/LegalButton.h"
#include "Views/shell/LegalView.h"
#include "Views/shell/LegalWindow.h"
#include "Views/shell/MainWindow.h"
#include "Views/screens/utilities/MediaInfoView.h"
#include "Views/toolkit/QueueView.h"
#include "Views/screens/utilities/SettingsView.h"
#include "Views/shell/Sidebar.h"
#include "Views/shell/SidebarRow.h"
#include "Views/shell/TarvelApp.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// Counts by title among the top-level widgets, independently of LegalWindow::existing(), so a
// second window shows up even if existing() still returns the first. Qt lists hidden top-level
// widgets too, hence the visibility check: a closed window that has not been deleted doesn't
// count.
int visibleLegalWindows()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == QLatin1String("Legal & Credits"))
            ++n;
    }
    return n;
}
} // namespace

TEST(MainWindow, SidebarListsTwentyToolsBySectionAndSettingsAtTheFoot)
{
    JobQueue queue;
    MainWindow window(queue, SettingsStore::shared());
    Sidebar* sidebar = window.sidebar();
    const auto sections = sidebar->listedSections();
    // Must stop the test on failure, since the loop below indexes five sections.
    ASSERT_EQ(sections.size(), 5);
    const QStringList names{"Video", "Audio", "Image", "Capture", "Utilities"};
    // In the order of the names above; 12 + 2 + 3 + 2 + 1 gives the twenty tools, and the footer's
    // Settings row makes the 21 rows expected further down.
    const QList<int> counts{12, 2, 3, 2, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sections[i].first, names[i]);
        EXPECT_EQ(sections[i].second.size(), counts[i]);
        EXPECT_FALSE(sections[i].second.contains(Tool::settings));
    }
    EXPECT_EQ(sections[4].second, QList<Tool>{Tool::info});
    // One row per tool; Settings's row is the footer's.
    EXPECT_EQ(sidebar->findChildren<SidebarRow*>().size(), 21);
    for (Tool tool : allTools())
        ASSERT_NE(sidebar->row(tool), nullptr) << rawValue(tool).toStdString();
    EXPECT_TRUE(sidebar->isFooterRow(sidebar->row(Tool::settings)));
    EXPECT_FALSE(sidebar->isFooterRow(sidebar->row(Tool::info)));
    EXPECT_EQ(sidebar->width(), 222);
}

TEST(MainWindow, StartsOnTheConverterAtDefaultSize)
{
    JobQueue queue;
    MainWindow window(queue, SettingsStore::shared());
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.tool(), Tool::converter);
    EXPECT_TRUE(window.sidebar()->row(Tool::converter)->isSelected());
    EXPECT_FALSE(window.sidebar()->row(Tool::trim)->isSelected());
    EXPECT_EQ(window.size(), QSize(1280, 800));
    EXPECT_GE(window.minimumSizeHint().width(), 980);
    EXPECT_GE(window.minimumSizeHint().height(), 680);
    EXPECT_EQ(window.sidebar()->row(Tool::converter)->toolTip(), "Converter");
}

TEST(MainWindow, SwitchingToolsRebuildsTheScreenButKeepsStoredSettings)
{
    SettingsStore& settings = SettingsStore::shared();
    // The field shows the stored path, so a value left in the shared store would mix with the text
    // typed below.
    settings.remove("ffprobePath");
    JobQueue queue;
    MainWindow window(queue, settings);
    window.show();

    // Transient state: a file in Media Info's list.
    window.selectTool(Tool::info);
    auto* info = qobject_cast<MediaInfoView*>(window.screen());
    ASSERT_NE(info, nullptr);
    info->fileList()->setFiles({TestSupport::sampleClip()});
    // A QPointer turns null when its widget is destroyed, so the screen's end can be checked
    // without touching a dangling pointer.
    QPointer<QWidget> oldScreen = info;

    // Stored state: a setting typed on the Settings screen.
    window.selectTool(Tool::settings);
    auto* settingsView = qobject_cast<SettingsView*>(window.screen());
    ASSERT_NE(settingsView, nullptr);
    settingsView->ffprobeField()->setFocus();
    QTest::keyClicks(settingsView->ffprobeField(), "/opt/probe");
    // No Enter and no change of focus comes before this check: the typed text has to reach the
    // store as it is entered.
    EXPECT_EQ(settings.stringValue("ffprobePath"), "/opt/probe");
    // deleteLater() takes effect on return to an event loop, which this test body never does, so
    // pending deletions are delivered by hand; the null receiver means those of all objects in
    // this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldScreen.isNull()); // the old screen is gone

    window.selectTool(Tool::info);
    auto* fresh = qobject_cast<MediaInfoView*>(window.screen());
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->fileList()->files().isEmpty());
    EXPECT_EQ(window.scrollArea()->verticalScrollBar()->value(), 0);

    window.selectTool(Tool::settings);
    auto* again = qobject_cast<SettingsView*>(window.screen());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ffprobeField()->text(), "/opt/probe");
    // The path is stored and shown although no such program is expected there. Clearing the
    // setting below must change the answer on this same view, without rebuilding the screen, and
    // needs an ffprobe that the app can find by itself.
    EXPECT_EQ(again->inUseText("ffprobe"), "Not found");
    settings.remove("ffprobePath");
    EXPECT_NE(again->inUseText("ffprobe"), "Not found");
}

TEST(MainWindow, CompactRailTogglesFromTheShortcut)
{
    JobQueue queue;
    MainWindow window(queue, SettingsStore::shared());
    window.show();
    // Qt delivers a window's shortcuts only while that window is active.
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.sidebar()->toggleButton()->toolTip(), "Compact sidebar");
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.sidebar()->isCompact());
    EXPECT_EQ(window.sidebar()->width(), 60);
    EXPECT_EQ(window.sidebar()->toggleButton()->toolTip(), "Expand sidebar");
    EXPECT_TRUE(window.sidebar()->row(Tool::converter)->isSelected()); // selection survives
    // No events are pumped after this call, so the width must already be right when it returns.
    window.sidebar()->toggleCompact();
    EXPECT_EQ(window.sidebar()->width(), 222);
}

TEST(TarvelAppTest, SecondWindowHasItsOwnSelectionAndTheSameQueue)
{
    TarvelApp app(SettingsStore::shared());
    MainWindow* first = app.newWindow();
    // Moves the first window off the converter, so that a second window copying its selection
    // would be noticed.
    first->selectTool(Tool::trim);
    // Ctrl+N in the first window opens the second.
    QAction* newWindow = first->findChild<QAction*>("newWindow");
    ASSERT_NE(newWindow, nullptr);
    EXPECT_EQ(newWindow->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    newWindow->trigger();
    ASSERT_EQ(app.windows().size(), 2);
    MainWindow* second = app.windows().last();
    EXPECT_EQ(second->tool(), Tool::converter);
    EXPECT_EQ(first->tool(), Tool::trim);
    // Compares addresses: both windows must refer to one queue object, not to two with equal
    // contents.
    EXPECT_EQ(&first->queue(), &second->queue());

    // The body is empty, so the job ends as soon as the queue runs it; only its passage through
    // both windows matters.
    auto job = std::make_shared<Job>("Shared", QString(), QStringList{},
        [](const ProgressCallback&, std::stop_token) {});
    app.queue().append({job});
    QCoreApplication::processEvents();
    EXPECT_EQ(first->queueView()->countText(), second->queueView()->countText());
    EXPECT_EQ(second->queueView()->rows().size(), 1);
    app.queue().start();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return job->status().kind == Job::Status::Kind::done; }, 5000));
    app.queue().clearFinished();
    for (MainWindow* w : app.windows())
        w->close();
    QCoreApplication::processEvents();
}

TEST(TarvelAppTest, LegalCommandTwiceGivesOneWindowAndUpdatesAreOffWithoutAFeed)
{
    JobQueue queue;
    MainWindow window(queue, SettingsStore::shared());
    QAction* legal = window.findChild<QAction*>("legalLicenses");
    ASSERT_NE(legal, nullptr);
    // Qt takes a single & in an action's text as the mnemonic mark, so a literal one is written &&
    // and folded back here for the comparison.
    EXPECT_EQ(legal->text().replace("&&", "&"), QString::fromUtf8("Legal & Open Source Licenses…"));
    legal->trigger();
    LegalWindow* shown = LegalWindow::existing();
    ASSERT_NE(shown, nullptr);
    legal->trigger();
    EXPECT_EQ(LegalWindow::existing(), shown);
    EXPECT_EQ(visibleLegalWindows(), 1);
    EXPECT_GE(shown->minimumSize().width(), 520);
    // The Settings button's test also expects exactly one visible legal window, so none may stay
    // open.
    shown->close();

    QAction* updates = window.findChild<QAction*>("checkForUpdates");
    ASSERT_NE(updates, nullptr);
    EXPECT_EQ(updates->text(), QString::fromUtf8("Check for Updates…"));
    EXPECT_FALSE(updates->isEnabled());
}

TEST(TarvelAppTest, OpensItsWindowWithoutAnyFFmpeg)
{
    SettingsStore& settings = SettingsStore::shared();
    const QByteArray savedHelpers = qgetenv("TARVEL_HELPERS_DIR");
    qputenv("TARVEL_HELPERS_DIR", TestSupport::freshDir("noHelpers").toUtf8());
    settings.setValue("ffmpegPath", TestSupport::scratchDir() + "/missing/ffmpeg");
    // A partial file a killed run left in the output folder goes at launch.
    const QString out = TestSupport::useFreshOutputFolder();
    // Written before the app object exists, so that the launch finds it already there. Its removal
    // is awaited below because it may finish after finishLaunching() returns.
    const QString abandoned = TestSupport::writeFile(out + "/.tarvel-partial-0123456789abcdef.mp4", "half a film");

    TarvelApp app(settings);
    MainWindow* window = app.newWindow();
    app.finishLaunching();
    QCoreApplication::processEvents();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !QFileInfo::exists(abandoned); }, 60000));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->banner()->isWarning());
    EXPECT_FALSE(window->banner()->isHidden());
    // Missing FFmpeg must not take the image tools out of the sidebar.
    for (Tool tool : {Tool::imageConverter, Tool::upscaler, Tool::backgroundRemover})
        EXPECT_NE(window->sidebar()->row(tool), nullptr);
    window->selectTool(Tool::settings);
    auto* settingsView = qobject_cast<SettingsView*>(window->screen());
    ASSERT_NE(settingsView, nullptr);
    EXPECT_EQ(settingsView->inUseText("ffmpeg"), "Not found");
    EXPECT_EQ(settingsView->inUseText("ffprobe"), "Not found");
    window->close();

    // Later tests in this process share the store and the environment.
    settings.remove("ffmpegPath");
    qputenv("TARVEL_HELPERS_DIR", savedHelpers);
    QCoreApplication::processEvents();
}

TEST(MainWindow, HoverTintsOnlyTheRowUnderThePointer)
{
    JobQueue queue;
    MainWindow window(queue, SettingsStore::shared());
    Sidebar* sidebar = window.sidebar();
    // Emitting the row's signal stands in for the mouse, so the result doesn't depend on where the
    // real pointer is.
    Q_EMIT sidebar->row(Tool::trim)->hoverChanged(Tool::trim, true);
    EXPECT_EQ(sidebar->hovered(), Tool::trim);
    EXPECT_TRUE(sidebar->row(Tool::trim)->isHovered());
    EXPECT_FALSE(sidebar->row(Tool::merge)->isHovered());
    Q_EMIT sidebar->row(Tool::merge)->hoverChanged(Tool::merge, true);
    // The enter of the new row arrives before the leave of the old one. A leave may clear the
    // hover only if it names the row now hovered; otherwise merge would lose its tint here.
    Q_EMIT sidebar->row(Tool::trim)->hoverChanged(Tool::trim, false); // late leave of the old row
    EXPECT_EQ(sidebar->hovered(), Tool::merge);
    EXPECT_FALSE(sidebar->row(Tool::trim)->isHovered());
    Q_EMIT sidebar->row(Tool::merge)->hoverChanged(Tool::merge, false);
    EXPECT_FALSE(sidebar->hovered().has_value());
}

TEST(MainWindow, DetailContentIsAtMost1210WideAndCentred)
{
    JobQueue queue;
    MainWindow window(queue, SettingsStore::shared());
    window.selectTool(Tool::settings);
    // Wide enough for the limit to act: 2200 less the 222 sidebar leaves about 1978, so a 1210
    // column has roughly 384 free on each side.
    window.resize(2200, 900);
    window.show();
    QCoreApplication::processEvents();
    // Relies on the nesting screen, padded column, holder; a widget added between them shifts what
    // is measured here.
    QWidget* padded = window.screen()->parentWidget();
    QWidget* holder = padded->parentWidget();
    EXPECT_EQ(padded->width(), 1210);
    // One pixel of tolerance covers the halving of an odd remainder.
    EXPECT_NEAR(padded->x(), (holder->width() - padded->width()) / 2, 1);
    EXPECT_EQ(window.screen()->x(), 34); // padding inside the 1210
}

TEST(MainWindow, LegalButtonOnSettingsTwiceGivesOneWindow)
{
    JobQueue queue;
    MainWindow window(queue, SettingsStore::shared());
    window.selectTool(Tool::settings);
    auto* button = window.screen()->findChild<LegalButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().replace("&&", "&"), QString::fromUtf8("Legal & Credits…"));
    button->click();
    LegalWindow* shown = LegalWindow::existing();
    ASSERT_NE(shown, nullptr);
    button->click();
    EXPECT_EQ(LegalWindow::existing(), shown);
    EXPECT_EQ(visibleLegalWindows(), 1);
    shown->close();
}

TEST(MainWindow, CompactRailKeepsIconsCentredUnderTheMark)
{
    JobQueue queue;
    MainWindow window(queue, SettingsStore::shared());
    window.show();
    window.sidebar()->setCompact(true);
    // Two rounds, so that layout work posted during the first is delivered before any geometry is
    // read.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    Sidebar* sidebar = window.sidebar();
    ASSERT_EQ(sidebar->width(), 60);
    auto* list = sidebar->findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    // Proves that the list really overflows, without which the centring below would not be tested
    // against a scrolling list.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // At the default height the tool list scrolls; its rows stay centred in the rail all the same.
    for (Tool tool : {Tool::converter, Tool::audio, Tool::settings}) {
        SidebarRow* row = sidebar->row(tool);
        // Rows in the list and in the footer have different parents, so each centre is converted
        // to the sidebar's coordinates. Half of 60 is 30, but QRect::center() rounds down: a row
        // spanning the full rail gives (0 + 59) / 2 = 29, within the tolerance.
        const int centre = row->mapTo(sidebar, row->rect().center()).x();
        EXPECT_NEAR(centre, 30, 1) << rawValue(tool).toStdString();
    }
    EXPECT_FALSE(sidebar->row(Tool::converter)->toolTip().isEmpty());
}
