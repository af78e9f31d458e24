/*
 * Checks the Settings screen and the licence screen against real widgets. The Settings tests work
 * on the shared SettingsStore: typing or clicking must reach the store, and a change made in the
 * store must come back to the widgets without a reload. Because that store outlives each test,
 * they remove the keys they use before building the view, and several remove them again at the
 * end. The licence tests cover the fallbacks for missing build details, the single shared window
 * and the versions listed for bundled components.
 */
#include "Engine/core/AppSettings.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Views/shell/LegalView.h"
#include "Views/shell/LegalWindow.h"
#include "Views/shell/MainWindow.h"
#include "Views/toolkit/FFmpegBanner.h"
#include "Views/screens/utilities/SettingsView.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

TEST(SettingsScreen, OutputFolderChooseAndReset)
{
    SettingsStore& settings = SettingsStore::shared();
    // Must come before the view is built, so that it starts from the default folder and not from
    // one left by another test.
    settings.remove("outputDirectory");
    SettingsView view(settings);
    view.show();
    EXPECT_EQ(view.outputFolderText(), AppSettings::outputDirectory());
    // isHidden() tells whether the button itself was hidden, apart from whether its window is on
    // screen.
    EXPECT_TRUE(view.resetButton()->isHidden());

    const QString chosen = TestSupport::freshDir("chosen");
    view.setOutputPath(chosen);
    EXPECT_EQ(view.outputFolderText(), chosen);
    EXPECT_FALSE(view.resetButton()->isHidden());

    view.resetButton()->click();
    // Resetting keeps the key in the store, so its presence doesn't prove that a folder was
    // chosen. The button hides and the default folder shows again all the same.
    EXPECT_TRUE(settings.contains("outputDirectory")); // kept, empty
    EXPECT_EQ(settings.stringValue("outputDirectory"), "");
    EXPECT_TRUE(view.resetButton()->isHidden());
    EXPECT_EQ(view.outputFolderText(), AppSettings::outputDirectory());
    settings.remove("outputDirectory");
}

// Follows one setting through typing, a missing program, a working one and removal. The text
// naming the program in use must be right after each step, without Enter or a change of focus.
TEST(SettingsScreen, ProgramsInUseFollowTheFieldsLive)
{
    SettingsStore& settings = SettingsStore::shared();
    settings.remove("ffmpegPath");
    settings.remove("ffprobePath");
    SettingsView view(settings);
    EXPECT_TRUE(view.inUseText("ffmpeg").endsWith("/ffmpeg"));
    EXPECT_EQ(view.inUseSourceText("ffmpeg"), SettingsView::builtInText());

    QTest::keyClicks(view.ffmpegField(), "/no/such/ffmpeg");
    EXPECT_EQ(settings.stringValue("ffmpegPath"), "/no/such/ffmpeg");
    // A custom path that leads nowhere is reported as such; the view doesn't fall back to the
    // built-in program behind the user's back.
    EXPECT_EQ(view.inUseText("ffmpeg"), "Not found");

    // keyClicks types at the cursor, so without clearing first the new path would be added to the
    // old one.
    view.ffmpegField()->clear();
    QTest::keyClicks(view.ffmpegField(), TestSupport::systemFFmpeg());
    EXPECT_EQ(view.inUseText("ffmpeg"), TestSupport::systemFFmpeg());
    EXPECT_EQ(view.inUseSourceText("ffmpeg"), "Custom path (Settings)");
    EXPECT_EQ(view.inUseSourceText("ffprobe"), "Custom path (Settings)"); // the ffprobe beside it
    // Removed in the store, not in the field, so this checks the way back: the field empties and
    // the source returns to the built-in text.
    settings.remove("ffmpegPath");
    EXPECT_EQ(view.ffmpegField()->text(), "");
    EXPECT_EQ(view.inUseSourceText("ffmpeg"), SettingsView::builtInText());
}

// A path typed into Settings that names nothing, cleared from the banner: the field and
// "ffmpeg in use" follow the removed setting at once.
TEST(SettingsScreen, FollowsAPathClearedFromTheBanner)
{
    SettingsStore& settings = SettingsStore::shared();
    settings.remove("ffmpegPath");
    settings.remove("ffprobePath");
    JobQueue queue;
    MainWindow window(queue, settings);
    window.show();
    window.activateWindow();
    // Focus and Tab need an active window, so the test stops here if the platform doesn't grant
    // one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.selectTool(Tool::settings);
    auto* view = qobject_cast<SettingsView*>(window.screen());
    ASSERT_NE(view, nullptr);

    view->ffmpegField()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(view->ffmpegField(), "/nonexistent/ffmpeg");
    // Tab takes the focus out of the field and ends the edit, so the banner is then clicked with
    // no typing in progress.
    QTest::keyClick(view->ffmpegField(), Qt::Key_Tab);
    EXPECT_EQ(view->inUseText("ffmpeg"), "Not found");
    FFmpegBanner* banner = window.banner();
    ASSERT_TRUE(banner->isWarning());
    ASSERT_TRUE(banner->clearButton()->isVisible());

    QTest::mouseClick(banner->clearButton(), Qt::LeftButton);
    // The banner removes the key itself. The field and the texts below must follow from that
    // alone, since nothing touches the view in between.
    EXPECT_FALSE(settings.contains("ffmpegPath"));
    EXPECT_FALSE(banner->isWarning());
    EXPECT_EQ(view->ffmpegField()->text(), "");
    EXPECT_TRUE(view->inUseText("ffmpeg").endsWith("/ffmpeg")) << view->inUseText("ffmpeg").toStdString();
    EXPECT_EQ(view->inUseSourceText("ffmpeg"), SettingsView::builtInText());
}

TEST(SettingsScreen, HardwareSwitchSharesItsKey)
{
    SettingsStore& settings = SettingsStore::shared();
    settings.remove("useHardwareEncoding");
    SettingsView view(settings);
    // With no key stored the switch is on, and showing that default must not write it, as the next
    // line checks.
    EXPECT_TRUE(view.hardwareSwitch()->isChecked());
    EXPECT_FALSE(settings.contains("useHardwareEncoding")); // defaults are never written
    view.hardwareSwitch()->click();
    // The fallback passed here is true, so false can come only from a value that the click really
    // stored.
    EXPECT_FALSE(settings.boolValue("useHardwareEncoding", true));
    settings.setValue("useHardwareEncoding", true);
    EXPECT_TRUE(view.hardwareSwitch()->isChecked());
    settings.remove("useHardwareEncoding");
}

// Build details may be blank or missing. info() trims a value and gives nothing when only blanks
// are left; appVersion() drops the brackets without a build number and says "Development build"
// without a version.
TEST(LegalCredits, BuildSettingsFallBack)
{
    EXPECT_EQ(LegalView::info("  \t "), std::nullopt);
    EXPECT_EQ(LegalView::info(" 5.1 \t").value_or(""), "5.1");
    EXPECT_EQ(LegalView::appVersion("1.4", "57"), "1.4 (57)");
    EXPECT_EQ(LegalView::appVersion("1.4", ""), "1.4");
    EXPECT_EQ(LegalView::appVersion(" ", ""), "Development build");
    EXPECT_EQ(LegalView::sourceURL("  https://example.org/src  ").toString(), "https://example.org/src");
    // Text that isn't a URL is not passed through; like a missing one, it is replaced by a
    // fallback, which the next line requires to be valid.
    EXPECT_NE(LegalView::sourceURL("not a url").toString(), "not a url");
    EXPECT_TRUE(LegalView::sourceURL("").isValid());
    EXPECT_EQ(LegalView::licenceName("GPL version 2 or later"), "the GNU General Public License (GPL) version 2 or later");
    EXPECT_FALSE(LegalView::bundledLicensesText().isEmpty());
    LegalView view;
    EXPECT_NE(view.fullTextsButton(), nullptr);
}

// The licence window closes with Ctrl+W and with Esc, like every other window.
TEST(LegalCredits, WindowClosesWithCtrlWAndEscape)
{
    for (const QKeyCombination keys : {QKeyCombination(Qt::ControlModifier, Qt::Key_W), QKeyCombination(Qt::Key_Escape)}) {
        // Both rounds get the same window, so the second also shows that it can be opened again
        // after being closed by a shortcut.
        LegalWindow* window = LegalWindow::showShared();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(window->isVisible());
        QTest::keyClick(window, keys.key(), keys.keyboardModifiers());
        EXPECT_FALSE(window->isVisible()) << QKeySequence(keys).toString().toStdString();
        // Opened again, it is the same single window.
        EXPECT_EQ(LegalWindow::showShared(), window);
        // Leaves the window closed, so the next shortcut starts from a fresh showing and no window
        // stays open for later tests.
        window->close();
    }
}

// The components built into FFmpeg carry the versions installed here, as FFmpeg does.
TEST(LegalCredits, ComponentsShowTheVersionsInUse)
{
    const QStringList names = LegalView::componentNames();
    for (const char* name : {"LAME", "Opus", "FreeType", "Qt", "libheif", "Exiv2"}) {
        // The name must be followed by a space and at least two numbers joined by dots: "Opus
        // 1.3.1" matches, "Opus" and "Opus 1" don't. Exactly one match is wanted, so a component
        // listed twice fails too.
        const QStringList matching = names.filter(QRegularExpression(QStringLiteral("^%1 [0-9]+(\\.[0-9]+)+$").arg(name)));
        EXPECT_EQ(matching.size(), 1) << name << " in " << names.join(", ").toStdString();
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Qt ") + qVersion()));
    // A blank version leaves the bare name, without a trailing space.
    EXPECT_EQ(LegalView::componentName("Opus", " "), "Opus");
    EXPECT_EQ(LegalView::componentName("Opus", "1.3.1"), "Opus 1.3.1");
}
