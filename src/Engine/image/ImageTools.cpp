#include "Engine/image/ImageTools.h"

#include "Engine/image/GifWriter.h"
#include "Engine/image/HeifCodec.h"
#include "Engine/image/ImageSource.h"
#include "Engine/core/InputFile.h"
#include "Engine/core/PartialFile.h"
#include "Engine/image/JpegStream.h"
#include "Engine/core/ToolError.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>

namespace {

// A file that refuses writes once the job is stopped: the encoders that write as they go
// (PNG, TIFF, BMP, JPEG) then give up within a few rows instead of finishing the picture.
class StoppableFile final : public QFile {
public:
    StoppableFile(const QString& path, const WorkControl& control)
        : QFile(path)
        , m_control(control)
    {
    }

protected:
    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_control.stopRequested())
            return -1;
        return QFile::writeData(data, size);
    }

private:
    const WorkControl& m_control;
};

QImage flattened(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage out(image.size(), QImage::Format_RGB32);
    out.setColorSpace(image.colorSpace());
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    p.end();
    return out;
}

// `why`: the system's words when the file itself failed (a full disk), else left empty.
bool encodeTo(const QString& path, const QImage& image, ImageFormat format, double quality, const ImageMetadata& meta,
              int orientation, const WorkControl& control, QString& why)
{
    const auto fileFailed = [&why](const QFile& file) {
        if (file.error() != QFileDevice::NoError)
            why = file.errorString();
        return false;
    };
    switch (format.value()) {
    case ImageFormat::heic: {
        const ImageMetadata exif = meta.exif.isEmpty() ? meta : meta.portable().withOrientation(1);
        why = HeifCodec::write(image, path, quality, orientation, exif.exif);
        return why.isEmpty();
    }
    case ImageFormat::gif: {
        const QByteArray bytes = GifWriter::encode(image);
        QFile file(path);
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fileFailed(file);
        return (file.write(bytes) == bytes.size() && file.flush()) || fileFailed(file);
    }
    default:
        break;
    }
    StoppableFile file(path, control);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fileFailed(file);
    QImageWriter writer(&file, QByteArray());
    QImage pixels = image;
    switch (format.value()) {
    case ImageFormat::jpeg:
        writer.setFormat("jpeg");
        writer.setQuality(std::clamp(int(std::lround(quality * 100)), 0, 100));
        // No Huffman optimisation (as the streamed JPEG): it would hold every coefficient of
        // the picture and write nothing until the end, where a cancel can't reach it.
        writer.setOptimizedWrite(false);
        pixels = flattened(image);
        break;
    case ImageFormat::png:
        writer.setFormat("png");
        // Qt turns this into zlib level 3: measured on 12 MP photos, a quarter of the time of
        // its default level for files under a tenth larger.
        writer.setQuality(65);
        break;
    case ImageFormat::tiff:
        writer.setFormat("tiff");
        writer.setCompression(1); // LZW: lossless
        break;
    case ImageFormat::bmp:
        writer.setFormat("bmp");
        pixels = flattened(image); // Qt writes 24-bit BMP: clear pixels would turn black
        break;
    default:
        return false;
    }
    if (!writer.write(pixels) || !file.flush())
        return fileFailed(file);
    file.close();
    if (!meta.isEmpty() && (format == ImageFormat::jpeg || format == ImageFormat::png || format == ImageFormat::tiff))
        meta.portable().writeTo(path); // metadata is a courtesy; the picture stands without it
    return true;
}

} // namespace

namespace ImageTools {

namespace {
// Why this thread's last write() failed, when that has a sentence of its own.
thread_local std::optional<ToolError> t_writeCause;
} // namespace

Written write(const QImage& image, const QString& output, ImageFormat format, double quality,
              const ImageMetadata& metadata, int orientation, const WorkControl& control)
{
    const QString name = QFileInfo(output).fileName();
    if (!format.canWrite()) {
        const QString ext = format.preferredExtension();
        return {WriteResult::unsupported,
                {},
                "This computer can't write " + (ext.isEmpty() ? QStringLiteral("that format") : ext) + "."};
    }
    if (image.isNull())
        return {WriteResult::failed, {}, "Couldn't save " + name + "."};

    QImage pixels = image;
    ImageMetadata meta = metadata;
    int turn = (orientation >= 1 && orientation <= 8) ? orientation : 1;
    switch (format.value()) {
    case ImageFormat::png:
    case ImageFormat::gif:
    case ImageFormat::bmp:
        // No orientation tag that viewers honour: turn the pixels instead.
        if (turn != 1) {
            pixels = ImageSource::applyOrientation(pixels, turn);
            if (!meta.exif.isEmpty())
                meta = meta.withOrientation(1);
            turn = 1;
        }
        break;
    case ImageFormat::jpeg:
    case ImageFormat::tiff:
        if (turn != 1 || !meta.exif.isEmpty())
            meta = meta.withOrientation(turn);
        break;
    case ImageFormat::heic:
        break;
    }

    t_writeCause.reset();
    try {
        control.check();
        PartialFile partial(output);
        QString why;
        if (!encodeTo(partial.path(), pixels, format, quality, meta, turn, control, why)) {
            control.check(); // a stopped encoder is no failure
            // Asked while the file still takes its room: a full disk shows as such.
            t_writeCause = partial.knownCause();
            if (t_writeCause)
                return {WriteResult::failed, {}, t_writeCause->errorDescription()};
            return {WriteResult::failed, {}, "Couldn't save " + name + (why.isEmpty() ? QString() : ": " + why) + "."};
        }
        control.check();
        return {WriteResult::ok, partial.publish(), {}};
    } catch (const ToolError& error) {
        if (PartialFile::isKnownCause(error))
            t_writeCause = error;
        return {WriteResult::failed, {}, error.errorDescription()};
    }
}

void convert(const QString& source, const QString& output, ImageFormat format, int maxPixel, double quality,
             const WorkControl& control)
{
    const QString name = QFileInfo(source).fileName();
    InputFile::requireRegular(source);
    const ImageSource src(source);
    if (!src.isOpen())
        throw ToolError::message("Couldn't read " + name + ".");
    src.requireWithinBudget();
    control.check();

    // Full size to JPEG, PNG or TIFF, the common cases, goes row by row without holding the
    // picture. Anything it doesn't take, or a failure, goes the general way, which names the fault.
    if (maxPixel < 1 && (format == ImageFormat::jpeg || format == ImageFormat::png || format == ImageFormat::tiff)) {
        try {
            PartialFile partial(output);
            const JpegStream::Result streamed =
                JpegStream::convert(source, partial.path(), format, quality, control.stage(0, 0.98));
            control.check(); // a stopped stream is no failure
            if (streamed == JpegStream::Result::ok) {
                partial.publish();
                return;
            }
        } catch (const ToolError&) {
        }
    }

    QImage image;
    ImageMetadata meta;
    int orientation = 1;
    control.stage(0, 0.5);
    if (maxPixel < 1) {
        image = src.decodeAsStored();
        if (!image.isNull()) {
            meta = src.metadata();
            orientation = src.orientation();
        }
    } else {
        image = src.decodeUpright(maxPixel);
    }
    if (image.isNull()) {
        control.check();
        throw ToolError::message("Couldn't decode " + name + ".");
    }
    control.check();

    switch (write(image, output, format, quality, meta, orientation, control.stage(0.5, 0.98))) {
    case WriteResult::ok:
        return;
    case WriteResult::unsupported: {
        const QString ext = format.preferredExtension();
        throw ToolError::message("This computer can't write " + (ext.isEmpty() ? QStringLiteral("that format") : ext) + ".");
    }
    case WriteResult::failed:
        throw saveError(output);
    }
}

ToolError saveError(const QString& output)
{
    if (t_writeCause)
        return *t_writeCause;
    return ToolError::message("Couldn't save " + QFileInfo(output).fileName() + ".");
}

} // namespace ImageTools
