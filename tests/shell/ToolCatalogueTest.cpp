/*
 * Pins down the catalogue of tools: each one's raw value, title and symbol name, their order, and
 * their grouping into sections. The expected values are written out by hand, so a renamed, moved
 * or added tool fails here until the tables are changed too. The first two tests cover the way
 * from a tool to its raw value and back; the last ties the sections to allTools().
 */
#include "Engine/core/Tool.h"

#include <QSet>
#include <gtest/gtest.h>

TEST(ToolCatalogue, RawValuesTitlesAndSymbolsRoundTrip)
{
    // One row for each tool, in the order allTools() must return them, since the loop below
    // compares by position.
    struct Row {
        Tool tool;
        const char* raw;
        const char* title;
        const char* symbol;
    };
    const Row rows[] = {
        {Tool::converter, "converter", "Converter", "arrow.triangle.2.circlepath"},
        {Tool::compressor, "compressor", "Compressor", "arrow.down.right.and.arrow.up.left"},
        {Tool::trim, "trim", "Trim", "scissors"},
        {Tool::merge, "merge", "Merge", "rectangle.stack.badge.plus"},
        {Tool::quickEdit, "quickEdit", "Quick Edit", "slider.horizontal.3"},
        {Tool::crop, "crop", "Crop & Resize", "crop"},
        {Tool::reframe, "reframe", "Auto Reframe", "person.crop.rectangle"},
        {Tool::watermark, "watermark", "Watermark", "textformat"},
        {Tool::gif, "gif", "GIF Maker", "photo.stack"},
        {Tool::thumbnails, "thumbnails", "Thumbnails", "square.grid.3x3"},
        {Tool::stabilizer, "stabilizer", "Stabilizer", "gyroscope"},
        {Tool::scenes, "scenes", "Scene Detection", "rectangle.split.3x1"},
        {Tool::audio, "audio", "Audio Extractor", "waveform"},
        {Tool::audioEditor, "audioEditor", "Audio Editor", "waveform.path"},
        {Tool::imageConverter, "imageConverter", "Image Converter", "photo"},
        {Tool::upscaler, "upscaler", "Image Upscaler", "arrow.up.left.and.arrow.down.right"},
        {Tool::backgroundRemover, "backgroundRemover", "Background Remover", "person.crop.square"},
        {Tool::recorder, "recorder", "Screen Recorder", "record.circle"},
        {Tool::screenshot, "screenshot", "Screenshot", "camera.viewfinder"},
        {Tool::info, "info", "Media Info", "info.circle"},
        {Tool::settings, "settings", "Settings", "gearshape"},
    };
    // An ASSERT, because the loop indexes both lists up to 21 and would run past the end of a
    // shorter one.
    ASSERT_EQ(allTools().size(), 21);
    for (int i = 0; i < 21; ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(allTools()[i], r.tool);
        EXPECT_EQ(rawValue(r.tool), QString(r.raw));
        EXPECT_EQ(title(r.tool), QString(r.title));
        EXPECT_EQ(symbolName(r.tool), QString(r.symbol));
        // The way back: the raw value has to lead to the same tool it came from, which also rules
        // out two tools sharing one.
        EXPECT_EQ(toolFromRawValue(r.raw), r.tool) << r.raw;
    }
    EXPECT_EQ(allTools().first(), Tool::converter);
    EXPECT_EQ(allTools().last(), Tool::settings);
}

// The lookup doesn't trim, ignore case or accept titles: "converter " with a trailing space,
// "quickedit" and "Audio Extractor" all give no tool.
TEST(ToolCatalogue, OnlyExactRawValuesNameATool)
{
    for (const char* text : {"", "Converter", "Settings", "converter ", " trim", "Audio Extractor", "quickedit", "nope"})
        EXPECT_FALSE(toolFromRawValue(QString::fromUtf8(text)).has_value()) << text;
}

TEST(ToolCatalogue, FiveSectionsHoldEveryToolOnceInOrder)
{
    // Kept as a reference, because its address is compared with that of a second call further
    // down.
    const auto& sections = toolSections();
    ASSERT_EQ(sections.size(), 5);
    const QStringList names{"Video", "Audio", "Image", "Capture", "Utilities"};
    // These add up to 21, the number of tools.
    const QList<int> counts{12, 2, 3, 2, 2};
    QList<Tool> flattened;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sections[i].name, names[i]);
        EXPECT_EQ(sections[i].id(), names[i]);
        EXPECT_EQ(sections[i].tools.size(), counts[i]);
        flattened += sections[i].tools;
    }
    // Joining the sections must give exactly allTools(), which rules out a tool that is missing,
    // listed twice or out of order.
    EXPECT_EQ(flattened, allTools());
    EXPECT_EQ(&toolSections(), &sections); // built once
    EXPECT_EQ(sectionName(Tool::settings), "Utilities");
    EXPECT_EQ(sectionName(Tool::upscaler), "Image");
}
