/*
 * Opens an image file by choosing one of three decoders once, in the constructor, and remembering
 * the choice in flags that the later calls follow. The constructor reads only size and
 * orientation; pixels are decoded anew on each decode call. HEIF and RAW arrive upright and keep
 * orientation 1, while pictures read through Qt carry a turn that decodeUpright applies and
 * decodeAsStored leaves to the caller.
 */
#include "Engine/image/ImageSource.h"

#include "Engine/image/HeifCodec.h"
#include "Engine/image/ImageIntegrity.h"
#include "Engine/image/RawCodec.h"
#include "Engine/core/ToolError.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>
#include <mutex>
#include <sys/stat.h>

namespace {

int orientationOf(QImageIOHandler::Transformations t)
{
    switch (int(t)) {
    case QImageIOHandler::TransformationNone: return 1;
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    }
    return 1;
}

// Only ever makes a picture smaller: 4000 x 3000 with maxPixel 1000 becomes 1000 x 750, while a
// limit of 0 or less means none.
QImage shrink(const QImage& image, int maxPixel)
{
    if (image.isNull() || maxPixel <= 0 || std::max(image.width(), image.height()) <= maxPixel)
        return image;
    return image.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

ImageSource::ImageSource(const QString& path)
    : m_path(path)
{
    // Qt refuses pictures over 256 MB decoded; camera files and panoramas go past that.
    static std::once_flag raised;
    // The limit is process-wide, so it is raised once, and never lowered. A value of 0 means
    // unlimited and is left alone. At 8 bytes a pixel, 200 megapixels take about 1526 MB, which
    // fits.
    std::call_once(raised, [] {
        if (QImageReader::allocationLimit() > 0 && QImageReader::allocationLimit() < 2048)
            QImageReader::setAllocationLimit(2048);
    });
    QFile file(path);
    // A pipe or device would block the reader or never end.
    struct stat st;
    // The order matters: stat looks at the file type before open, because opening a pipe can
    // itself block.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || !file.open(QIODevice::ReadOnly))
        return;
    m_open = true;
    file.close();
    if (ImageIntegrity::isCutShort(path))
        throw ToolError::message(ImageIntegrity::cutShortMessage(path));
    if (HeifCodec::looksLikeHeif(path)) {
        m_heif = true;
        m_size = HeifCodec::imageSize(path);
        return; // libheif hands out upright pixels
    }
    // Probed before Qt, since many RAW formats are TIFF files in structure and could be taken for
    // ordinary pictures.
    if (const std::optional<QSize> developed = RawCodec::probe(path)) {
        m_raw = true;
        m_size = *developed;
        return; // developed upright
    }
    QImageReader reader(path);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return;
    m_size = reader.size();
    m_orientation = orientationOf(reader.transformation());
}

// The product is taken in 64 bits: 70000 x 70000 is 4.9 billion, beyond a 32-bit int. Exactly 200
// megapixels, such as 20000 x 10000, still passes.
bool ImageSource::isWithinBudget() const
{
    return !m_size.isValid() || qint64(m_size.width()) * qint64(m_size.height()) <= pixelBudget;
}

void ImageSource::requireWithinBudget() const
{
    if (isWithinBudget())
        return;
    throw ToolError::message(QStringLiteral("Couldn't decode ") + QFileInfo(m_path).fileName() + QStringLiteral(": at ")
                             + QString::number(m_size.width()) + QStringLiteral(" \u00D7 ")
                             + QString::number(m_size.height()) + QStringLiteral(" pixels it is larger than the ")
                             + QString::number(pixelBudget / 1'000'000) + QStringLiteral("-megapixel limit."));
}

ImageMetadata ImageSource::metadata() const
{
    if (!m_open)
        return {};
    if (m_heif) {
        const QByteArray block = HeifCodec::exifBlock(m_path);
        // The container's transform is already applied to what we decode.
        ImageMetadata meta = ImageMetadata::fromExifBlock(block);
        return meta.orientation() != 1 ? meta.withOrientation(1) : meta;
    }
    if (m_raw)
        return RawCodec::metadata(m_path);
    return ImageMetadata::read(m_path);
}

QImage ImageSource::decodeAsStored() const
{
    if (!m_open || !isWithinBudget())
        return {};
    if (m_heif)
        return HeifCodec::read(m_path);
    if (m_raw)
        return RawCodec::read(m_path);
    QImageReader reader(m_path);
    // Qt must not turn the picture here: the caller pairs these pixels with orientation(), and a
    // turn in both places would rotate it twice.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    return image;
}

// HEIF and RAW get maxPixel passed to their codecs. The Qt branch decodes in full, turns, then
// shrinks; a turn keeps the longer side's length, so the limit holds either way.
QImage ImageSource::decodeUpright(int maxPixel) const
{
    if (!m_open || !isWithinBudget())
        return {};
    if (m_heif)
        return HeifCodec::read(m_path, nullptr, maxPixel);
    if (m_raw)
        return RawCodec::read(m_path, maxPixel);
    QImageReader reader(m_path);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return shrink(applyOrientation(image, m_orientation), maxPixel);
}

// Cases 5 to 8 swap width and height: 4000 x 3000 with orientation 6 becomes 3000 x 4000. Case 5
// turns clockwise and then mirrors left to right, which moves pixel (x, y) to (y, x); case 7
// mirrors top to bottom instead. Orientation 1 and values out of range return the image unchanged.
QImage ImageSource::applyOrientation(const QImage& image, int orientation)
{
    QImage turned;
    switch (orientation) {
    case 2: turned = image.mirrored(true, false); break;
    case 3: turned = image.transformed(QTransform().rotate(180)); break;
    case 4: turned = image.mirrored(false, true); break;
    case 5: turned = image.transformed(QTransform().rotate(90)).mirrored(true, false); break;
    case 6: turned = image.transformed(QTransform().rotate(90)); break;
    case 7: turned = image.transformed(QTransform().rotate(90)).mirrored(false, true); break;
    case 8: turned = image.transformed(QTransform().rotate(270)); break;
    default: return image;
    }
    // Turning copies pixels, not always the colour profile.
    if (!turned.isNull() && turned.colorSpace() != image.colorSpace())
        turned.setColorSpace(image.colorSpace());
    return turned;
}
