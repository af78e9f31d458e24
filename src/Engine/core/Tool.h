#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The app's 21 tool screens, in sidebar order. The raw value is the tool's stored key.
enum class Tool {
    converter,
    compressor,
    trim,
    merge,
    quickEdit,
    crop,
    reframe,
    watermark,
    gif,
    thumbnails,
    stabilizer,
    scenes,
    audio,
    audioEditor,
    imageConverter,
    upscaler,
    backgroundRemover,
    recorder,
    screenshot,
    info,
    settings,
};

// A named group of tools in the sidebar.
struct ToolSection {
    QString name; // caption and identity
    QList<Tool> tools;
    QString id() const { return name; }
};

// All 21 tools in declaration order.
const QList<Tool>& allTools();
QString rawValue(Tool tool);
// The tool whose raw value equals `text` exactly (case-sensitive, no trimming).
std::optional<Tool> toolFromRawValue(const QString& text);
QString title(Tool tool);
// The symbol name the tool is drawn with (see Views/ToolIcons for the icons).
QString symbolName(Tool tool);
// The five sidebar sections: Video, Audio, Image, Capture, Utilities (Settings included).
const QList<ToolSection>& toolSections();
// The first section that lists the tool.
QString sectionName(Tool tool);

inline size_t qHash(Tool tool, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(tool), seed);
}
