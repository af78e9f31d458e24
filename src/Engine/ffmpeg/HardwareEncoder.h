#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// VAAPI, the hardware video encoders on Linux: which render node, and whether an encoder
// really works there. Commands take the outcome as EncoderCapabilities.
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
// The outcome of isUsable when it is already known (or forced for tests); none while the
// trial hasn't run or is running. Never blocks.
std::optional<bool> settledUsable(const QString& encoder);
} // namespace HardwareEncoder
