#pragma once
#include "Engine/image/ImageMetadata.h"

#include <QImage>
#include <QSize>
#include <QString>

// One image file opened for decoding: JPEG, PNG, TIFF, GIF, BMP, WebP and the other
// formats of Qt's image plugins, HEIC/HEIF through libheif and camera RAW through LibRaw
// (developed upright, so its orientation reads 1). Only image 0 is read.
class ImageSource {
public:
    // Throws ToolError::message ("Couldn't decode <name>: the file is cut short.") when
    // the file's structure shows that it ends before its picture does: decoders would
    // hand out a picture with grey, black or missing rows.
    explicit ImageSource(const QString& path);

    // The most pixels any photo job decodes: 200 megapixels (the largest camera files).
    // One photo job then needs at most about 10 bytes a pixel above the app's own
    // footprint (two 32-bit copies, plus a GIF's indices and output): under 2 GB. Measured
    // at 196 MP: stamping 1.3 GB, to PNG 0.75 GB, to GIF 1.7 GB.
    static constexpr qint64 pixelBudget = 200'000'000;
    // Whether the header's size is within the budget (an unknown size counts as within).
    bool isWithinBudget() const;
    // Throws ToolError::message ("Couldn't decode <name>: at W × H pixels it is larger than
    // the 200-megapixel limit.") when it isn't; decoding such a file gives a null image.
    void requireWithinBudget() const;

    // The file exists and could be opened for reading.
    bool isOpen() const { return m_open; }
    // Pixel size as stored, from the file's header; invalid when the file isn't an image we know.
    QSize storedSize() const { return m_size; }
    // EXIF orientation (1…8) the stored pixels need to be upright.
    int orientation() const { return m_orientation; }
    // Metadata blocks of the file (EXIF, IPTC, XMP).
    ImageMetadata metadata() const;

    // Image 0 as stored (orientation not applied), or null.
    QImage decodeAsStored() const;
    // Image 0 upright; with maxPixel > 0 shrunk so its longer side is at most that. Null on failure.
    QImage decodeUpright(int maxPixel = 0) const;

    // Turns stored pixels upright for an EXIF orientation.
    static QImage applyOrientation(const QImage& image, int orientation);

private:
    QString m_path;
    bool m_open = false;
    bool m_heif = false;
    bool m_raw = false;
    QSize m_size;
    int m_orientation = 1;
};
