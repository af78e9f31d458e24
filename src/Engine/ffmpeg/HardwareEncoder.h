#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// VAAPI, the hardware video encoders on Linux. Everything the hardware path needs
// (device, upload filter) is decided here so the tools only pass a flag.
namespace HardwareEncoder {
// A render node (e.g. /dev/dri/renderD128) usable by the current user, if any.
std::optional<QString> renderDevice();
// True when a render device exists, ffmpeg lists the VAAPI encoder and a tiny trial
// encode with it works (tried once per ffmpeg, device and encoder; may block briefly).
bool isUsable(const QString& encoder);
// One trial encode of a few frames with a VAAPI encoder on a device; false when it fails
// or takes longer than timeoutMs. Blocking.
bool trialEncode(const QString& encoder, const QString& device, int timeoutMs = 10000);
// Test hook: force the answer of isUsable (none = detect).
void setUsableForTesting(std::optional<bool> usable);
// Completes an argument list whose encoder is a VAAPI one: device before the inputs,
// upload at the end of the video filter chain. Other lists come back unchanged.
QStringList prepare(const QStringList& arguments);
} // namespace HardwareEncoder
