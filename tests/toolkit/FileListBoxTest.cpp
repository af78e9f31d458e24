#include "FakeJob.h"
#include "TestSupport.h"
#include "Views/shell/TarvelApp.h"
#include "Views/toolkit/FileListBox.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {
QString touch(const QString& dir, const QString& name)
{
    return TestSupport::writeFile(dir + "/" + name, "x");
}

// The interface named `name` under `root` in the accessibility tree, as a screen reader
// walks it; null when there is none.
QAccessibleInterface* accessibleNamed(QAccessibleInterface* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = accessibleNamed(root->child(i), name))
            return found;
    return nullptr;
}

QString focusedName()
{
    QWidget* focused = QApplication::focusWidget();
    return focused ? focused->accessibleName() : QString();
}
} // namespace

TEST(FileListBox, AddFollowsTheModeRules)
{
    const QString dir = TestSupport::freshDir("files");
    const QString a = touch(dir, "a.mov"), b = touch(dir, "b.mp4"), c = touch(dir, "c.mkv");
    const QString png = touch(dir, "still.png"), txt = touch(dir, "notes.txt");
    const QString pngNamedTxt = touch(dir, "picture.png.txt"), bare = touch(dir, "noextension");
    const QString heic = touch(dir, "photo.HEIC");
    const QString folder = dir + "/Footage";
    QDir().mkpath(folder);

    struct Case {
        const char* name;
        bool multiple;
        bool imagesOnly;
        QStringList before;
        QStringList added;
        QStringList after;
        int accepted;
        bool notice;
    };
    const QList<Case> cases = {
        {"append in order", true, false, {}, {a, b}, {a, b}, 2, false},
        {"listed file skipped", true, false, {a}, {a}, {a}, 0, false},
        {"listed skipped, new added", true, false, {a}, {a, b}, {a, b}, 1, false},
        {"repeat within one batch kept", true, false, {}, {c, c}, {c, c}, 2, false},
        {"folder refused", true, false, {a}, {folder}, {a}, 0, true},
        {"folder refused, file added", true, false, {}, {folder, b}, {b}, 1, true},
        {"images only keeps the png", true, true, {}, {txt, png}, {png}, 1, true},
        {"images only, only text: unchanged", true, true, {png}, {txt}, {png}, 0, true},
        {"images only looks at the extension", true, true, {}, {pngNamedTxt, bare}, {}, 0, true},
        {"images only, upper-case HEIC", true, true, {}, {heic}, {heic}, 1, false},
        {"one file keeps the first of three", false, false, {}, {a, b, c}, {a}, 1, false},
        {"one file replaced by the first of two", false, false, {a}, {b, c}, {b}, 1, false},
        {"one file: refused drop keeps the file", false, false, {a}, {folder}, {a}, 0, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        FileListBox box(t.multiple, t.imagesOnly);
        box.setFiles(t.before);
        QSignalSpy changed(&box, &FileListBox::filesChanged);
        EXPECT_EQ(box.add(t.added), t.accepted);
        EXPECT_EQ(box.files(), t.after);
        EXPECT_EQ(changed.count(), t.before == t.after ? 0 : 1);
        EXPECT_EQ(!box.notice().isEmpty(), t.notice) << box.notice().toStdString();
    }
}

TEST(FileListBox, FolderMessageNamesTheFolder)
{
    const QString dir = TestSupport::freshDir("folder");
    QDir().mkpath(dir + "/Holiday clips");
    FileListBox box(true);
    box.add({dir + "/Holiday clips"});
    EXPECT_EQ(box.notice(), QString::fromUtf8("\u201CHoliday clips\u201D is a folder. Add the files inside it instead."));
    EXPECT_TRUE(box.files().isEmpty());
    EXPECT_TRUE(box.isEmptyState());
}

TEST(FileListBox, RowsArePositions)
{
    const QString dir = TestSupport::freshDir("rows");
    const QString a = touch(dir, "a.mov"), b = touch(dir, "b.mov"), c = touch(dir, "c.mov");
    FileListBox box(true);
    box.setFiles({a, b, a, c});
    box.removeAt(2); // the second copy of a only
    EXPECT_EQ(box.files(), (QStringList{a, b, c}));
    box.moveRow(2, 0); // third row dragged above the first
    EXPECT_EQ(box.files(), (QStringList{c, a, b}));
    box.moveRow(0, 3); // first row dragged to the end
    EXPECT_EQ(box.files(), (QStringList{a, b, c}));
    box.removeAt(7); // out of range: nothing
    EXPECT_EQ(box.files().size(), 3);
    EXPECT_EQ(box.countText(), "3 selected");
    EXPECT_EQ(box.listHeight(), 94);
    box.setFiles({a, b, c, a, b});
    EXPECT_EQ(box.listHeight(), 122);
    box.clear();
    EXPECT_TRUE(box.isEmptyState());
    EXPECT_EQ(box.listHeight(), 10);
}

TEST(FileListBox, TextsFollowTheMode)
{
    FileListBox several(true);
    EXPECT_EQ(several.headlineText(), "Drop your files here");
    FileListBox one(false);
    EXPECT_EQ(one.headlineText(), "Drop a file here");
}

TEST(FileListBox, DropOfFileManagerUrisAddsFilesAndNeverMovesThem)
{
    const QString dir = TestSupport::freshDir("drop");
    const QString a = touch(dir, "clip one.mov"), b = touch(dir, "100%.mp4");
    QDir().mkpath(dir + "/Sub");
    FileListBox box(true);
    box.resize(600, 200);
    box.show();

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir + "/Sub"), QUrl::fromLocalFile(b),
        QUrl("https://example.invalid/remote.mov")});
    EXPECT_TRUE(mime.hasFormat("text/uri-list"));
    const QPointF at(20, 20);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(box.isTargeted());
    EXPECT_EQ(box.headlineText(), "Release to import");
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_FALSE(box.isTargeted());
    EXPECT_EQ(box.files(), (QStringList{a, b}));
    EXPECT_FALSE(box.notice().isEmpty());
    EXPECT_TRUE(QFile::exists(a));

    // A drag without files is not taken.
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent other(at.toPoint(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &other);
    EXPECT_FALSE(other.isAccepted());
}

TEST(FileListBox, DraggingRowsInTheListReordersTheFiles)
{
    const QString dir = TestSupport::freshDir("reorder");
    const QString a = touch(dir, "a.mov"), b = touch(dir, "b.mov"), c = touch(dir, "c.mov");
    FileListBox box(true);
    box.setFiles({a, b, c});
    auto* list = box.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    QSignalSpy changed(&box, &FileListBox::filesChanged);
    // What the view does when the third row is dropped above the first.
    ASSERT_TRUE(list->model()->moveRows(QModelIndex(), 2, 1, QModelIndex(), 0));
    EXPECT_EQ(box.files(), (QStringList{c, a, b}));
    EXPECT_EQ(changed.count(), 1);
}

// Each row's cross is a control of its own, named after the row's file: assistive
// technology finds it and presses it, the keyboard reaches it with Tab and presses it with
// Space or Return, and the pointer clicks it; each removes that row only.
TEST(FileListBox, EachRowsRemoveButtonIsReachedByKeyboardAndAssistiveTechnology)
{
    const QString dir = TestSupport::freshDir("remove");
    QStringList files;
    for (const char* name : {"a.mov", "b.mov", "c.mov", "d.mov", "e.mov"})
        files << touch(dir, name);
    FileListBox box(true);
    box.setFiles(files);
    box.resize(600, 200);
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));

    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&box);
    for (const QString& path : files) {
        const QString name = "Remove " + QFileInfo(path).fileName();
        QAccessibleInterface* remove = accessibleNamed(root, name);
        ASSERT_NE(remove, nullptr) << name.toStdString();
        EXPECT_EQ(remove->role(), QAccessible::Button);
        EXPECT_TRUE(remove->state().focusable);
        ASSERT_NE(remove->actionInterface(), nullptr);
        EXPECT_TRUE(remove->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    // The press action animates the click, so the row goes a moment later.
    accessibleNamed(root, "Remove c.mov")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return box.files().size() == 4; }));
    EXPECT_EQ(box.files(), (QStringList {files[0], files[1], files[3], files[4]}));
    EXPECT_EQ(accessibleNamed(root, "Remove c.mov"), nullptr);

    // From the list, Tab reaches the first row's button; pressed, it hands the focus on to
    // the button of the row that takes its place.
    auto* list = box.findChild<QListWidget*>();
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(focusedName(), "Remove a.mov");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(box.files(), (QStringList {files[1], files[3], files[4]}));
    EXPECT_EQ(focusedName(), "Remove b.mov");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(box.files(), (QStringList {files[3], files[4]}));
    EXPECT_EQ(focusedName(), "Remove d.mov");

    // The pointer, through the window as a hand's click: on the row it selects the row, on
    // the row's cross it removes the row.
    const auto click = [&box](QWidget* widget, QPoint at) {
        QTest::mouseClick(box.windowHandle(), Qt::LeftButton, {}, widget->mapTo(&box, at));
    };
    click(list->viewport(), list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(box.files().size(), 2);
    auto* cross = qobject_cast<QWidget*>(accessibleNamed(root, "Remove e.mov")->object());
    ASSERT_NE(cross, nullptr);
    click(cross, cross->rect().center());
    EXPECT_EQ(box.files(), (QStringList {files[3]}));

    // The last one: the box is empty and the focus goes to its drop zone.
    EXPECT_EQ(QApplication::focusWidget(), list); // the row's click took it
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(focusedName(), "Remove d.mov");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(box.isEmptyState());
    EXPECT_EQ(focusedName(), "Choose source files");
}

// Screenshots for a person to look at: TARVEL_SHOTS_DIR=/tmp/shots tests_toolkit --gtest_filter=*Shots*
// Five files, scrolled to the end by Tab reaching the last row's cross, which has the focus.
TEST(FileListBox, Shots)
{
    const QString shots = qEnvironmentVariable("TARVEL_SHOTS_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "set TARVEL_SHOTS_DIR to write screenshots";
    QDir().mkpath(shots);
    const QString dir = TestSupport::freshDir("listshots");
    QStringList files;
    for (const char* name : {"Holiday at the lake.mov", "interview-take-2.mp4", "b-roll.mkv", "voice.wav", "drone.mov"})
        files << touch(dir, name);
    for (const bool dark : {false, true}) {
        TarvelApp::applyAppearance(dark);
        FileListBox box(true);
        box.setFiles(files);
        box.resize(620, 190);
        box.show();
        box.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        auto* list = box.findChild<QListWidget*>();
        list->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focusedName(), "Remove drone.mov");
        QCoreApplication::sendPostedEvents();
        box.grab().save(shots + (dark ? "/filelist-dark.png" : "/filelist-light.png"));
    }
}
