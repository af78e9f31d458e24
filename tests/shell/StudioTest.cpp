/*
 * Checks the look of the app by reading colours, sizes and single pixels from real widgets. The
 * Studio colours are functions that follow the application palette, so most tests first set a dark
 * or light palette through AppearanceScope and then compare a widget's palette or its grabbed
 * image with those colours. The palette is shared by the whole process, and the scope puts the
 * former one back when it ends. The artwork test paints straight into an image at several sizes to
 * check how the drawing scales.
 */
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/theme/ImportArtwork.h"
#include "Views/toolkit/MicroLabel.h"
#include "Views/theme/Studio.h"
#include "Views/theme/StudioActionStyle.h"
#include "Views/theme/StudioSwitchStyle.h"
#include "Views/theme/TarvelMark.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

namespace {
// Applies an application palette for the test's length.
struct AppearanceScope {
    // Initialized before the constructor body runs, so it holds the palette from before the
    // change. The destructor restores it even when an ASSERT leaves the test early.
    QPalette saved = QApplication::palette();
    explicit AppearanceScope(bool dark) { QApplication::setPalette(Studio::applicationPalette(dark)); }
    ~AppearanceScope() { QApplication::setPalette(saved); }
};

// Gives "#AARRGGBB" in capitals, alpha first, to match the table below. There "#1AFFFFFF" is white
// at 26/255, about 10 % opacity.
QString argb(const QColor& c)
{
    return c.name(QColor::HexArgb).toUpper();
}
} // namespace

TEST(Studio, ColoursFollowTheApplicationPaletteLive)
{
    // Holds the functions rather than their colours, so each is called anew under each palette.
    // Values taken once would miss a colour that doesn't follow the change.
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
        // The inner braces end this scope, and so restore the palette, before the light one
        // begins.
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
    // The label is built under the light palette and must change colour without being rebuilt. At
    // the end the scope restores what it saved at the start, so the direct switch to dark below
    // needs no clean-up of its own.
    AppearanceScope light(false);
    MicroLabel label("Output folder");
    EXPECT_EQ(label.text(), "OUTPUT FOLDER");
    EXPECT_EQ(label.palette().color(QPalette::WindowText), Studio::muted());
    QApplication::setPalette(Studio::applicationPalette(true));
    // Widgets learn of the new palette through events, so these have to run before the colour is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(label.palette().color(QPalette::WindowText).name(), QString("#a1a1aa"));
}

TEST(Studio, ControlPanelRowsAndActionButton)
{
    ControlPanel panel("Output");
    auto* wide = new QSlider(Qt::Horizontal);
    // An expanding slider takes all the width it is offered. In a panel 900 px wide it is
    // therefore the column's own limit that keeps it at 330 or less.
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
    // Compared by address: the row gives the check box the one shared switch style, not a copy for
    // each toggle.
    EXPECT_EQ(toggle->style(), StudioSwitchStyle::instance()); // toggles are switches

    QPushButton button("Add to Queue");
    StudioActionStyle::apply(&button);
    EXPECT_EQ(button.sizeHint().height(), 33);
    EXPECT_EQ(button.font().pixelSize(), 12);
}

// Reads one pixel of the button's background in three states, under both palettes. A normal button
// has the accent colour and a disabled one the inset colour.
TEST(Studio, ActionButtonFillFollowsEnabledAndPressedState)
{
    for (bool dark : {true, false}) {
        AppearanceScope scope(dark);
        QPushButton button("Convert");
        StudioActionStyle::apply(&button);
        button.resize(button.sizeHint());
        // A pixel of the fill, clear of the label and of the rounded corners.
        auto fill = [&button] { return button.grab().toImage().pixelColor(4, button.height() / 2); };

        EXPECT_EQ(fill().name(), Studio::accent().name()) << dark;
        button.setDown(true);
        const QColor pressed = fill();
        const QColor accent = Studio::accent();
        // Pressing darkens each channel by a tenth of the full range, 25.5 of 255, with 1.5 to
        // spare for rounding. The dark accent's red is 232, so 205 to 208 pass.
        EXPECT_NEAR(pressed.red(), accent.red() - 25.5, 1.5) << dark;
        EXPECT_NEAR(pressed.green(), accent.green() - 25.5, 1.5) << dark;
        EXPECT_NEAR(pressed.blue(), accent.blue() - 25.5, 1.5) << dark;
        button.setDown(false);
        button.setEnabled(false);
        EXPECT_EQ(fill().name(), Studio::inset().name()) << dark;
    }
}

TEST(Studio, BrandMarkFromABuildFolderIsTheMonogram)
{
    AppearanceScope scope(true);
    EXPECT_FALSE(TarvelMark::isInstalled()); // the tests run from the build folder
    TarvelMark mark;
    mark.resize(32, 32);
    const QImage image = mark.grab().toImage();
    // The tile is Studio::panel; the two letters are drawn in Studio::accent.
    EXPECT_EQ(image.pixelColor(16, 3).name(), Studio::panel().name());
    // Searches the middle of the tile and stops at the first pixel of exactly the accent colour.
    // Blended edge pixels don't count, so a stroke must cover at least one pixel fully.
    bool accent = false;
    for (int y = 8; y < 24 && !accent; ++y)
        for (int x = 4; x < 28 && !accent; ++x)
            accent = image.pixelColor(x, y).name() == Studio::accent().name();
    EXPECT_TRUE(accent);
}

// The scale is the smaller of width / 520 and height / 126, and the dot lies at 0.77 of the width
// and 2 × scale above the middle. For 2000 × 252 the ratios are 3.85 and 2, so the scale is 2.
TEST(Studio, ImportArtworkScalesByTheNarrowerFit)
{
    AppearanceScope scope(true);
    // The centre dot (accent) sits at 77 % of the width and 2 units above the middle.
    auto dotAt = [](QSize size, QPointF expected) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        ImportArtwork::paint(p, QRectF(QPointF(0, 0), QSizeF(size)));
        p.end();
        const QColor c = image.pixelColor(expected.toPoint());
        // Wide limits rather than an exact match, so smoothing does no harm: the dark accent (232,
        // 133, 58) passes, and the black background fails on red already.
        return c.red() > 150 && c.green() > 80 && c.blue() < 120; // accent orange
    };
    // Natural size: a 520 x 126 zone, dot at (400.4, 61).
    EXPECT_TRUE(dotAt({520, 126}, {400.4, 61}));
    // Half as wide: scaled by width (s = 0.5), dot at (200.2, 63 - 1).
    EXPECT_TRUE(dotAt({260, 126}, {200.2, 62}));
    // Very low and wide: scaled by height (s = 2), dot at (0.77 * 2000, 126 - 4).
    EXPECT_TRUE(dotAt({2000, 252}, {1540, 122}));
}
