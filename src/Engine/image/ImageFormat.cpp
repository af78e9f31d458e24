/*
 * Maps each image format to its stored name, its file extensions and whether it can be written
 * here. The names all derive from rawValue, and only HEIC's writability depends on the machine.
 */
#include "Engine/image/ImageFormat.h"

#include "Engine/image/HeifCodec.h"

#include <atomic>

namespace {
// -1: ask libheif; 0 or 1: the answer tests asked for.
std::atomic<int> heicOverride { -1 };
} // namespace

void ImageFormat::setHeicEncoderForTesting(std::optional<bool> available)
{
    heicOverride = available ? int(*available) : -1;
}

// fromRawValue searches this list, so a format missing here can't be read back from its stored
// name.
QList<ImageFormat> ImageFormat::allCases()
{
    return { jpeg, png, heic, tiff, gif, bmp };
}

// The match is exact: "JPEG" gives none, while forExtension ignores case.
std::optional<ImageFormat> ImageFormat::fromRawValue(const QString& raw)
{
    for (const ImageFormat& f : allCases())
        if (f.rawValue() == raw)
            return f;
    return std::nullopt;
}

// Expects the extension without its dot; ".png" gives none.
std::optional<ImageFormat> ImageFormat::forExtension(const QString& ext)
{
    const QString e = ext.toLower();
    if (e == "jpg" || e == "jpeg" || e == "jpe")
        return jpeg;
    if (e == "heic" || e == "heif" || e == "hif")
        return heic;
    if (e == "tif" || e == "tiff")
        return tiff;
    if (e == "png")
        return png;
    if (e == "gif")
        return gif;
    if (e == "bmp")
        return bmp;
    return std::nullopt;
}

QString ImageFormat::rawValue() const
{
    switch (m_case) {
    case jpeg: return QStringLiteral("jpeg");
    case png: return QStringLiteral("png");
    case heic: return QStringLiteral("heic");
    case tiff: return QStringLiteral("tiff");
    case gif: return QStringLiteral("gif");
    case bmp: return QStringLiteral("bmp");
    }
    return {};
}

// Each result is one that forExtension accepts.
QString ImageFormat::ext() const
{
    return m_case == jpeg ? QStringLiteral("jpg") : rawValue();
}

QString ImageFormat::preferredExtension() const
{
    return rawValue();
}

QString ImageFormat::displayName() const
{
    return rawValue().toUpper();
}

bool ImageFormat::isLossy() const
{
    return m_case == jpeg || m_case == heic;
}

bool ImageFormat::canWrite() const
{
    if (m_case == heic) {
        // Loaded once, so the test and the answer use the same value; -1 falls through to libheif.
        if (const int forced = heicOverride.load(); forced >= 0)
            return forced == 1;
        return HeifCodec::canEncode();
    }
    return true;
}
