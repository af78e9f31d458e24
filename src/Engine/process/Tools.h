#pragma once
#include <QString>
#include <optional>

// Where ffmpeg and ffprobe are found: a custom path from Settings, or the copies in the
// Helpers folder beside the executable.
namespace Tools {
enum class Source { custom, bundled };

struct Located {
    QString url; // absolute path of the executable
    Source source;
};

// Reads the settings and the file system afresh on every call; any thread.
std::optional<Located> locate(const QString& name);

// The Helpers folder: $TARVEL_HELPERS_DIR when set (tests), else <executable dir>/Helpers.
QString helpersDirectory();
} // namespace Tools
