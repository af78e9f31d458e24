#pragma once
#include <QString>
#include <optional>

// The detector and segmenter models that set-up installs beside the executable (like
// Helpers). The app never downloads them.
namespace ModelFiles {
// $TARVEL_MODELS_DIR when set (tests), else <executable dir>/Models.
QString directory();
// The model file of that name, when it is there and not empty. Any thread.
std::optional<QString> locate(const QString& fileName);
// "The NAME model isn't installed. Run Tarvel's set-up again to install it." for a job's failure.
QString missingMessage(const QString& what);
} // namespace ModelFiles
