/*
 * Gathers a snapshot of settled encoder facts: no render device becomes an empty string, and a
 * trial that failed or hasn't settled leaves its encoder out of the hardware set.
 */
#include "Engine/ffmpeg/EncoderCapabilities.h"

#include "Engine/ffmpeg/EncoderSupport.h"
#include "Engine/ffmpeg/HardwareEncoder.h"

EncoderCapabilities EncoderCapabilities::current()
{
    EncoderCapabilities caps;
    caps.encoders = EncoderSupport::shared().encoders();
    caps.device = HardwareEncoder::renderDevice().value_or(QString());
    for (const QString& encoder : {QStringLiteral("h264_vaapi"), QStringLiteral("hevc_vaapi")})
        if (HardwareEncoder::settledUsable(encoder).value_or(false))
            caps.hardware.insert(encoder);
    return caps;
}
