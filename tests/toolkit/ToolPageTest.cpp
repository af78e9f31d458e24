/*
 * Checks the page frame around a tool, its preset menu and the footer that collects action
 * buttons. Presets are saved from and applied to the same SettingsStore the tests write to, so
 * their effect is read back through its keys. Menu actions rebuild the menu and leave old objects
 * to deleteLater(), so tests flush deferred deletes before they look at the result. After a reset
 * the menu can restore the previous values once, until another preset action ends that chance.
 */
#include "FakeJob.h"
#include "TestSupport.h"
#include "Engine/jobs/PresetStore.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/PresetMenu.h"
#include "Views/toolkit/ToolPage.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Flattens a menu into its texts, with "---" for a separator, so that one comparison covers items
// and order.
QStringList menuTexts(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out.append(a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}
} // namespace

TEST(ToolPage, CaptionAndPresetMenuByTool)
{
    SettingsStore store(TestSupport::freshDir("page") + "/settings.json");
    struct Case {
        Tool tool;
        QString caption;
        bool menu;
    };
    for (const Case& c : {Case{Tool::converter, "VIDEO TOOLS", true}, Case{Tool::audio, "AUDIO TOOLS", true},
             Case{Tool::imageConverter, "IMAGE TOOLS", true}, Case{Tool::screenshot, "CAPTURE TOOLS", true},
             Case{Tool::info, "UTILITIES", false}, Case{Tool::settings, "UTILITIES", false}}) {
        SCOPED_TRACE(rawValue(c.tool).toStdString());
        ToolPage page(c.tool, "Subtitle text.", store);
        EXPECT_EQ(ToolPage::captionText(c.tool), c.caption);
        EXPECT_EQ(page.presetMenu() != nullptr, c.menu);
        EXPECT_EQ(page.subtitle(), "Subtitle text.");
        // The title label has no accessor in use here, so any label on the page with the right
        // text will do.
        bool titled = false;
        for (QLabel* l : page.findChildren<QLabel*>())
            titled |= l->text() == title(c.tool);
        EXPECT_TRUE(titled);
    }
    ToolPage page(Tool::trim, "Cut a section.", store);
    auto* content = new QLabel("content");
    page.addWidget(content);
    // The label was created without a parent. Adding it makes the page its parent, so the page
    // also deletes it.
    EXPECT_EQ(content->parentWidget(), &page);
    // The count is 1 because the page's own heading isn't part of body().
    EXPECT_EQ(page.body()->count(), 1);
}

TEST(PresetMenu, ItemsLabelAndActions)
{
    SettingsStore store(TestSupport::freshDir("menu") + "/settings.json");
    PresetStore& presets = PresetStore::of(store);
    // The menu works on `presets`, which comes from `store`. Locals are destroyed in reverse
    // order, so the menu goes before the store does.
    PresetMenu menu(Tool::converter, presets);
    EXPECT_EQ(menu.labelText(), "Presets");
    EXPECT_EQ(menu.toolTip(), "Save and reuse this tool's settings");
    EXPECT_EQ(menuTexts(menu.presetsMenu()),
        (QStringList{"No saved presets yet", "---", QString::fromUtf8("Save Current Settings\u2026"), "Reset to Defaults"}));
    EXPECT_EQ(menu.saveMessage(), "Saves Converter's current settings. Using an existing name replaces that preset.");

    // Names are trimmed before use: three blanks leave nothing and are refused, while "  Web
    // upload \n" below is saved as "Web upload".
    EXPECT_FALSE(menu.saveCurrent("   "));
    EXPECT_TRUE(presets.names(Tool::converter).isEmpty());
    store.setValue("conv.quality", 0.9);
    EXPECT_TRUE(menu.saveCurrent("  Web upload \n"));
    EXPECT_EQ(presets.names(Tool::converter), QStringList{"Web upload"});
    EXPECT_EQ(menu.labelText(), "Web upload");
    EXPECT_EQ(menu.text(), "Web upload");

    // With the key removed, "Archive" is saved without the 0.9. Finding 0.9 again further down
    // therefore proves that "Web upload" was really applied.
    store.remove("conv.quality");
    menu.saveCurrent("Archive");
    QStringList items = menuTexts(menu.presetsMenu());
    // Listed by name, not in the order of saving: "Archive" was saved second but comes first.
    // "Delete Preset" appears once there is something to delete.
    EXPECT_EQ(items, (QStringList{"Archive", "Web upload", "---", QString::fromUtf8("Save Current Settings\u2026"), "Delete Preset",
                         "Reset to Defaults"}));
    EXPECT_TRUE(menu.presetsMenu()->actions()[0]->isChecked());
    EXPECT_FALSE(menu.presetsMenu()->actions()[1]->isChecked());

    // Choosing an item applies it and marks it.
    menu.presetsMenu()->actions()[1]->trigger();
    EXPECT_DOUBLE_EQ(store.doubleValue("conv.quality", 0), 0.9);
    EXPECT_EQ(menu.current(), "Web upload");

    menu.deletePreset("Archive"); // not the current one
    EXPECT_EQ(menu.labelText(), "Web upload");
    // Deleting the current preset also clears its name from the button.
    menu.deletePreset("Web upload");
    EXPECT_EQ(menu.labelText(), "Presets");

    store.setValue("conv.preset", "mov-prores");
    store.setValue("useHardwareEncoding", false);
    menu.resetToDefaults();
    EXPECT_FALSE(store.contains("conv.preset"));
    // A reset removes the tool's own keys; this one isn't among them and must survive.
    EXPECT_TRUE(store.contains("useHardwareEncoding"));
}

// Items rebuild the menu from inside their own action; reopening it many times leaves
// one submenu, not one per opening.
TEST(PresetMenu, ItemsActFromTheOpenMenuAndRebuildsDontPileUp)
{
    SettingsStore store(TestSupport::freshDir("menu-rebuild") + "/settings.json");
    PresetStore& presets = PresetStore::of(store);
    PresetMenu menu(Tool::gif, presets);
    store.setValue("gif.fps", 12);
    menu.saveCurrent("Small");
    store.setValue("gif.fps", 24);
    menu.saveCurrent("Smooth");
    for (int i = 0; i < 20; ++i)
        menu.rebuildMenu();
    // Objects passed to deleteLater() live until their event is handled, and no event loop runs
    // here. Without this flush, leftover submenus would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(menu.presetsMenu()->findChildren<QMenu*>().size(), 1);

    QMenu* remove = nullptr;
    // The delete submenu is recognised as the one action that carries a menu, so its label and
    // position don't matter.
    for (QAction* a : menu.presetsMenu()->actions())
        if (a->menu())
            remove = a->menu();
    ASSERT_NE(remove, nullptr);
    // Deleting "Smooth" (the current one) through the submenu's own item.
    remove->actions().at(1)->trigger();
    // The action has rebuilt the menu, and this flush may destroy the old submenu, so `remove`
    // isn't used again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(presets.names(Tool::gif), QStringList{"Small"});
    EXPECT_EQ(menu.labelText(), "Presets");
    // Applying "Small" through its item.
    menu.presetsMenu()->actions().at(0)->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The store held 24 from the second preset, and deleting that preset didn't change it, so 12
    // can come only from applying "Small".
    EXPECT_EQ(store.intValue("gif.fps", 0), 12);
    EXPECT_EQ(menu.labelText(), "Small");
    EXPECT_TRUE(menu.presetsMenu()->actions().at(0)->isChecked());
}

// Down, Down, Return on a menu without presets used to reset the tool at once: the arrow
// keys skipped the greyed first item. Now they stop on it, and a reset can be taken back.
TEST(PresetMenu, ArrowKeysAreSteadyAndAResetCanBeTakenBack)
{
    SettingsStore store(TestSupport::freshDir("menu-undo") + "/settings.json");
    PresetStore& presets = PresetStore::of(store);
    PresetMenu menu(Tool::gif, presets);
    menu.show();
    QMenu* items = menu.presetsMenu();
    // popup() returns at once, unlike exec(), so the test can go on to send keys.
    items->popup(menu.mapToGlobal(QPoint(0, menu.height())));
    // The first Down stops on the greyed "No saved presets yet"; the second passes the separator
    // and lands on the save item.
    QTest::keyClick(items, Qt::Key_Down);
    QTest::keyClick(items, Qt::Key_Down);
    ASSERT_NE(items->activeAction(), nullptr);
    EXPECT_EQ(items->activeAction()->text(), QString::fromUtf8("Save Current Settings\u2026"));
    items->hide();

    store.setValue("gif.fps", 24);
    store.setValue("gif.width", 640);
    store.setValue("useHardwareEncoding", false);
    menu.saveCurrent("Sharp");
    menu.resetToDefaults();
    EXPECT_FALSE(store.contains("gif.fps"));
    EXPECT_FALSE(store.contains("gif.width"));
    EXPECT_EQ(menu.labelText(), "Presets");
    // `items` was fetched before several rebuilds and is still used here, so a rebuild has to
    // refill the same QMenu, not replace it.
    EXPECT_EQ(menuTexts(items).last(), "Undo Reset to Defaults");

    // Taken back through its item: every key as it was, the preset's name on the face again.
    items->actions().last()->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(store.intValue("gif.fps", 0), 24);
    EXPECT_EQ(store.intValue("gif.width", 0), 640);
    EXPECT_FALSE(store.boolValue("useHardwareEncoding", true));
    EXPECT_EQ(menu.labelText(), "Sharp");
    // An undo can be used once; after it the last item offers the reset again.
    EXPECT_FALSE(menu.canUndoReset());
    EXPECT_EQ(menuTexts(items).last(), "Reset to Defaults");

    // Keys that had no value before the reset have none after the undo.
    store.remove("gif.width");
    // At this point gif.fps is 24 and gif.width is unset. The undo has to bring back the first and
    // leave the second absent, not write a default for it.
    menu.resetToDefaults();
    EXPECT_TRUE(menu.undoReset());
    EXPECT_EQ(store.intValue("gif.fps", 0), 24);
    EXPECT_FALSE(store.contains("gif.width"));
    // Another preset action ends the chance to undo.
    menu.resetToDefaults();
    menu.applyPreset("Sharp");
    // Applying "Sharp" has set new values, which a late undo would overwrite, so it is refused and
    // returns false.
    EXPECT_FALSE(menu.undoReset());
}

// Action buttons gather in the page's footer, which the main window lifts out of the
// scrolling page; one put straight into body() goes there too.
TEST(ToolPage, ActionButtonsGatherInTheFooter)
{
    SettingsStore store(TestSupport::freshDir("footer") + "/settings.json");
    ToolPage page(Tool::converter, "Sub", store);
    // The footer is created with the first action button, so until then there is none.
    EXPECT_EQ(page.footer(), nullptr);
    auto* note = new QLabel("note", &page);
    page.addWidget(note);
    auto* first = new AddToQueueButton("Convert", &page);
    page.addWidget(first);
    auto* second = new AddToQueueButton("Other", &page);
    // Goes past page.addWidget(). Its parent is checked only after takeFooter(), so the test
    // leaves open when exactly the button is moved.
    page.body()->addWidget(second);
    ASSERT_NE(page.footer(), nullptr);
    EXPECT_EQ(first->parentWidget(), page.footer());
    // Ordinary widgets stay in the body; only the action buttons leave it.
    EXPECT_EQ(page.body()->indexOf(note), 0);

    QWidget* footer = page.takeFooter();
    // footer() keeps returning the same widget after it has been taken out of the page's layout,
    // while a second takeFooter() gives null.
    ASSERT_EQ(footer, page.footer());
    EXPECT_EQ(second->parentWidget(), footer);
    EXPECT_EQ(footer->layout()->indexOf(first), 0);
    // The buttons keep the order in which they were added, whichever way they came in.
    EXPECT_EQ(footer->layout()->indexOf(second), 1);
    EXPECT_EQ(page.layout()->indexOf(footer), -1);
    EXPECT_EQ(page.takeFooter(), nullptr); // taken once

    ToolPage info(Tool::info, "Sub", store);
    // A page without action buttons has no footer to hand over, so callers must expect null.
    EXPECT_EQ(info.takeFooter(), nullptr);
}
