#pragma once
#include <QString>

// The settings that belong to no one tool. Each tool's own keys live in its job header.
namespace GlobalKeys {
inline const QString outputDirectory = QStringLiteral("outputDirectory");
inline const QString ffmpegPath = QStringLiteral("ffmpegPath");
inline const QString ffprobePath = QStringLiteral("ffprobePath");
// Hardware encoding, on until the user turns it off.
inline const QString useHardwareEncoding = QStringLiteral("useHardwareEncoding");
inline constexpr bool useHardwareEncodingDefault = true;
inline const QString savedPresets = QStringLiteral("savedPresets");
} // namespace GlobalKeys
