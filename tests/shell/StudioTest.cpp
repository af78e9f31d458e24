#include "Views/ControlPanel.h"
#include "Views/ControlRow.h"
#include "Views/MicroLabel.h"
#include "Views/Studio.h"
#include "Views/StudioActionStyle.h"
#include "Views/StudioSwitchStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

namespace {
// Applies an application palette for the test's length.
struct AppearanceScope {
    QPalette saved = QApplication::palette();
    explicit AppearanceScope(bool dark) { QApplication::setPalette(Studio::applicationPalette(dark)); }
    ~AppearanceScope() { QApplication::setPalette(saved); }
};

QString argb(const QColor& c)
{
    return c.name(QColor::HexArgb).toUpper();
}
} // namespace

TEST(Studio, ColoursFollowTheApplicationPaletteLive)
{
    struct Row {
        QColor (*color)();
        const char* dark;
        const char* light;
    };
    const Row rows[] = {
        {&Studio::canvas, "#FF141415", "#FFF7F6F3"},
        {&Studio::rail, "#FF1E1E20", "#FFEFECE6"},
        {&Studio::panel, "#FF1E1E20", "#FFFFFFFF"},
        {&Studio::inset, "#FF27272A", "#FFEFECE6"},
        {&Studio::line, "#1AFFFFFF", "#1A141415"},
        {&Studio::ink, "#FFF5F5F7", "#FF161618"},
        {&Studio::muted, "#FFA1A1AA", "#FF5C5C63"},
        {&Studio::accent, "#FFE8853A", "#FFC96A24"},
        {&Studio::selected, "#24E8853A", "#1AC96A24"},
        {&Studio::success, "#FF32D777", "#FF1E8E4F"},
        {&Studio::recording, "#FFFF453A", "#FFD93829"},
    };
    {
        AppearanceScope dark(true);
        EXPECT_TRUE(Studio::isDark());
        for (const Row& r : rows)
            EXPECT_EQ(argb(r.color()), r.dark);
    }
    {
        AppearanceScope light(false);
        EXPECT_FALSE(Studio::isDark());
        for (const Row& r : rows)
            EXPECT_EQ(argb(r.color()), r.light);
    }
}

TEST(Studio, WidgetsRecolourWhenTheAppearanceChanges)
{
    AppearanceScope light(false);
    MicroLabel label("Output folder");
    EXPECT_EQ(label.text(), "OUTPUT FOLDER");
    EXPECT_EQ(label.palette().color(QPalette::WindowText), Studio::muted());
    QApplication::setPalette(Studio::applicationPalette(true));
    QCoreApplication::processEvents();
    EXPECT_EQ(label.palette().color(QPalette::WindowText).name(), QString("#a1a1aa"));
}

TEST(Studio, ControlPanelRowsAndActionButton)
{
    ControlPanel panel("Output");
    auto* wide = new QSlider(Qt::Horizontal);
    wide->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ControlRow* row = panel.addRow("Quality", wide);
    auto* toggle = new QCheckBox;
    panel.addRow("Hardware", toggle);
    panel.resize(900, 200);
    panel.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.title(), "OUTPUT");
    EXPECT_LE(wide->width(), 330); // the content column is at most 330 px
    EXPECT_GE(row->height(), 23);
    EXPECT_EQ(toggle->style(), StudioSwitchStyle::instance()); // toggles are switches

    QPushButton button("Add to Queue");
    StudioActionStyle::apply(&button);
    EXPECT_EQ(button.sizeHint().height(), 33);
    EXPECT_EQ(button.font().pixelSize(), 12);
}
