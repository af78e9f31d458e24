/*
 * Answers lookups about tools from one constant table, plus a separate grouping into sections.
 * Conversions from a tool index the table by enum value, while the way back from stored text scans
 * it for an exact match. The two lists are built on first use and handed out by reference, so
 * callers share one copy for the life of the process.
 */
#include "Engine/core/Tool.h"

#include <array>

namespace {
struct Entry {
    Tool tool;
    const char* raw;
    const char* title;
    const char* symbol;
};

// Rows must stand in the order of the Tool enum, because entry() uses the enum value as the index.
// A row out of place would give a tool another's key, title and symbol without any error.
constexpr std::array<Entry, 21> kTable{{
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
}};

// No bounds check: the tool must be a declared enumerator. Tool::trim has value 2 and so reads the
// third row.
const Entry& entry(Tool tool)
{
    return kTable[static_cast<size_t>(tool)];
}
} // namespace

const QList<Tool>& allTools()
{
    static const QList<Tool> tools = [] {
        QList<Tool> list;
        for (const Entry& e : kTable)
            list.append(e.tool);
        return list;
    }();
    return tools;
}

QString rawValue(Tool tool)
{
    return QString::fromLatin1(entry(tool).raw);
}

std::optional<Tool> toolFromRawValue(const QString& text)
{
    // Compares raw keys, not titles: "quickEdit" finds its tool, while "Quick Edit" falls through
    // to nullopt.
    for (const Entry& e : kTable) {
        if (text == QLatin1String(e.raw))
            return e.tool;
    }
    return std::nullopt;
}

QString title(Tool tool)
{
    return QString::fromUtf8(entry(tool).title);
}

QString symbolName(Tool tool)
{
    return QString::fromLatin1(entry(tool).symbol);
}

const QList<ToolSection>& toolSections()
{
    // Kept apart from kTable, so a new tool has to be added here too, or sectionName() returns an
    // empty string for it.
    static const QList<ToolSection> sections{
        {"Video",
         {Tool::converter, Tool::compressor, Tool::trim, Tool::merge, Tool::quickEdit, Tool::crop, Tool::reframe,
          Tool::watermark, Tool::gif, Tool::thumbnails, Tool::stabilizer, Tool::scenes}},
        {"Audio", {Tool::audio, Tool::audioEditor}},
        {"Image", {Tool::imageConverter, Tool::upscaler, Tool::backgroundRemover}},
        {"Capture", {Tool::recorder, Tool::screenshot}},
        {"Utilities", {Tool::info, Tool::settings}},
    };
    return sections;
}

QString sectionName(Tool tool)
{
    for (const ToolSection& section : toolSections()) {
        if (section.tools.contains(tool))
            return section.name;
    }
    return {};
}
