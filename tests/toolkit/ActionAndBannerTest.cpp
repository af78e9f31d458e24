/*
 * Exercises two widgets: a queue button whose text, enabled state and shortcut follow a file count
 * and a flag, and a banner that warns while ffmpeg or ffprobe can't be found. The tests set a
 * value, then read the widget's state or count its signals with a QSignalSpy. The output folder
 * and program paths live in SettingsStore::shared(), and the built-in programs are swapped through
 * the TARVEL_HELPERS_DIR environment variable. Both outlast a single test, so what a test changes
 * there has to be put back before it ends.
 */
#include "FakeJob.h"
#include "TestSupport.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/FFmpegBanner.h"
#include "Engine/process/Tools.h"

#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(AddToQueueButton, TextAndEnabledState)
{
    // `enabled` is the flag handed to the button and `pressable` the expected result; they differ
    // when the flag is on but the count is 0.
    struct Case {
        int count;
        bool enabled;
        QString text;
        bool pressable;
    };
    // The title stays bare for 0 and 1 and gains the count from 2 on, so 2 gives "Convert (2
    // files)". Turning the flag off blocks the button but leaves the count in its text.
    for (const Case& c : {Case{0, true, "Convert", false}, Case{1, true, "Convert", true}, Case{2, true, "Convert (2 files)", true},
             Case{5, false, "Convert (5 files)", false}}) {
        SCOPED_TRACE(c.count);
        AddToQueueButton b("Convert");
        b.setCount(c.count);
        b.setActionEnabled(c.enabled);
        EXPECT_EQ(b.button()->text(), c.text);
        EXPECT_EQ(b.button()->isEnabled(), c.pressable);
        // Calling press() directly bypasses the mouse and keyboard, so a count of 0 here shows
        // that press() itself respects the state.
        QSignalSpy spy(&b, &AddToQueueButton::triggered);
        b.press();
        EXPECT_EQ(spy.count(), c.pressable ? 1 : 0);
    }
}

TEST(AddToQueueButton, CtrlReturnPressesOnlyWhileEnabled)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* action = new AddToQueueButton("Compress", &window);
    layout->addWidget(action);
    window.show();
    window.activateWindow();
    // Qt matches window shortcuts only in the active window, so without this wait the key presses
    // below could go unnoticed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy spy(action, &AddToQueueButton::triggered);

    action->setCount(0);
    // The key goes to the window and not to the button, so the shortcut has to work without the
    // button being clicked or focused first.
    QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(spy.count(), 0);

    action->setCount(3);
    QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(spy.count(), 1);
    // Qt reports the keypad's Enter as a different key from Return, with a modifier of its own, so
    // a shortcut for Ctrl+Return alone would miss it.
    QTest::keyClick(&window, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(spy.count(), 2);

    // The count is still 3, so the flag alone has to stop both the shortcut and the click.
    action->setActionEnabled(false);
    QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(spy.count(), 2);
    QTest::mouseClick(action->button(), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 2);
}

TEST(AddToQueueButton, FolderLineAbbreviatesHome)
{
    SettingsStore& settings = SettingsStore::shared();
    settings.setValue("outputDirectory", QDir::homePath());
    AddToQueueButton b("Trim");
    EXPECT_EQ(b.folderText(), "~");
    const QString elsewhere = TestSupport::freshDir("out");
    settings.setValue("outputDirectory", elsewhere); // followed live
    // With a home of /home/me, /home/me/x/out is shown as ~/x/out and /tmp/out stays whole. The
    // slash in the prefix check keeps /home/meadow from passing as a folder inside home.
    EXPECT_EQ(b.folderText(), QDir::homePath() == "/" ? elsewhere : (elsewhere.startsWith(QDir::homePath() + "/") ? "~" + elsewhere.mid(QDir::homePath().size()) : elsewhere));
    // The store is shared by the whole process, so the key must not stay behind for later tests.
    settings.remove("outputDirectory");
}

namespace {
// A shown window holding a banner, with no custom program paths set.
struct BannerRig {
    SettingsStore& settings = SettingsStore::shared();
    QWidget window;
    FFmpegBanner* banner = nullptr;
    BannerRig()
    {
        // Cleared before the banner is built, so its first look at the settings finds no custom
        // paths left by another test.
        settings.remove("ffmpegPath");
        settings.remove("ffprobePath");
        auto* layout = new QVBoxLayout(&window);
        // The window is the banner's parent and deletes it, so the rig keeps a plain pointer.
        banner = new FFmpegBanner(settings, &window);
        layout->addWidget(banner);
        window.show();
    }
};
} // namespace

TEST(FFmpegBanner, FollowsCustomPathsAndCheckAgain)
{
    BannerRig rig;
    SettingsStore& settings = rig.settings;
    FFmpegBanner* banner = rig.banner;
    EXPECT_FALSE(banner->isWarning()) << "helpers: " << Tools::helpersDirectory().toStdString() << " ffmpeg: "
                                      << Tools::locate("ffmpeg").has_value() << " ffprobe: " << Tools::locate("ffprobe").has_value()
                                      << " custom: " << settings.stringValue("ffmpegPath").toStdString() << "/"
                                      << settings.stringValue("ffprobePath").toStdString(); // the build's Helpers folder has both
    EXPECT_FALSE(banner->isVisible());

    QSignalSpy spy(banner, &FFmpegBanner::warningChanged);
    settings.setValue("ffmpegPath", "/nonexistent/ffmpeg");
    EXPECT_TRUE(banner->isWarning());
    EXPECT_TRUE(banner->isVisible());
    settings.remove("ffmpegPath"); // clearing a broken path hides it without a press
    EXPECT_FALSE(banner->isWarning());
    EXPECT_FALSE(banner->isVisible());

    settings.setValue("ffprobePath", "/nonexistent/ffprobe"); // ffmpeg found, ffprobe not
    EXPECT_TRUE(banner->isWarning());
    settings.remove("ffprobePath");
    // Two broken paths set and two removed: on, off, on, off makes four changes.
    EXPECT_EQ(spy.count(), 4);

    // The programs vanish and come back: "Check Again" looks afresh.
    const QByteArray helpers = qgetenv("TARVEL_HELPERS_DIR");
    // A changed environment variable sends no signal, so the banner has to be told to look again.
    qputenv("TARVEL_HELPERS_DIR", TestSupport::freshDir("nohelpers").toUtf8());
    banner->reevaluate();
    EXPECT_TRUE(banner->isWarning());
    qputenv("TARVEL_HELPERS_DIR", helpers);
    QPushButton* again = nullptr;
    for (QPushButton* b : banner->findChildren<QPushButton*>())
        if (b->text() == "Check Again")
            again = b;
    ASSERT_NE(again, nullptr);
    again->click();
    EXPECT_FALSE(banner->isWarning());
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(FFmpegBanner::messageText().startsWith("Video and audio tools need it. Tarvel's built-in FFmpeg is missing or damaged."));
    EXPECT_TRUE(FFmpegBanner::messageText().endsWith(". Image tools work without it."));
}

// A program set in Settings that isn't there is the setting's fault, not the install's:
// the banner says so and offers to forget the setting.
TEST(FFmpegBanner, BlamesABrokenCustomPathAndOffersToClearIt)
{
    BannerRig rig;
    SettingsStore& settings = rig.settings;
    FFmpegBanner* banner = rig.banner;
    ASSERT_FALSE(banner->isWarning());

    struct Case {
        const char* key;
        const char* program;
    };
    for (const Case c : {Case {"ffmpegPath", "ffmpeg"}, Case {"ffprobePath", "ffprobe"}}) {
        // The spaces around the path are deliberate: the message expected below names the path
        // without them.
        settings.setValue(c.key, "  /nonexistent/bin/" + QString(c.program) + "  ");
        ASSERT_TRUE(banner->isWarning()) << c.key;
        const QString text = banner->shownText();
        EXPECT_EQ(text, FFmpegBanner::customMessageText(c.program, "/nonexistent/bin/" + QString(c.program)));
        // The check above compares the banner with its own text builder; this one pins the wording
        // independently.
        EXPECT_TRUE(
            text.contains(QString("The ") + c.program + " program set in Settings wasn't found at /nonexistent/bin/"))
            << text.toStdString();
        EXPECT_FALSE(text.contains("reinstall")) << text.toStdString();
        EXPECT_EQ(banner->brokenSettingKey(), c.key);
        ASSERT_TRUE(banner->clearButton()->isVisible());
        banner->clearButton()->click();
        EXPECT_FALSE(settings.contains(c.key));
        EXPECT_FALSE(banner->isWarning()); // the built-in programs are there
        EXPECT_FALSE(banner->isVisible());
    }

    // The built-in copy missing keeps the reinstall text, without "Clear Setting".
    const QByteArray helpers = qgetenv("TARVEL_HELPERS_DIR");
    // Both custom paths were cleared in the loop, so what is missing now can only be the built-in
    // programs.
    qputenv("TARVEL_HELPERS_DIR", TestSupport::freshDir("nohelpers2").toUtf8());
    banner->reevaluate();
    EXPECT_TRUE(banner->isWarning());
    EXPECT_EQ(banner->shownText(), FFmpegBanner::messageText());
    EXPECT_FALSE(banner->clearButton()->isVisible());
    EXPECT_TRUE(banner->brokenSettingKey().isEmpty());
    qputenv("TARVEL_HELPERS_DIR", helpers);
    banner->reevaluate();
    EXPECT_FALSE(banner->isWarning());
}
