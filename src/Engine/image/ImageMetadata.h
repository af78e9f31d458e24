#pragma once
#include <QByteArray>
#include <QString>

// A photo's metadata as portable blocks (EXIF as a TIFF structure, IPTC, XMP), read and
// written with exiv2. Empty blocks mean "none".
struct ImageMetadata {
    QByteArray exif; // TIFF-structured EXIF ("II*\0…" or "MM\0*…"), no "Exif\0\0" lead
    QByteArray iptc;
    QByteArray xmp;

    bool isEmpty() const { return exif.isEmpty() && iptc.isEmpty() && xmp.isEmpty(); }

    // What exiv2 finds in a file; empty when it can't read it.
    static ImageMetadata read(const QString& path);
    // From an EXIF block as stored in HEIF or a JPEG APP1 (with or without "Exif\0\0").
    static ImageMetadata fromExifBlock(const QByteArray& block);

    // The EXIF orientation (1…8); 1 when absent.
    int orientation() const;
    // The same metadata with the orientation tag set (1 drops the turn).
    ImageMetadata withOrientation(int orientation) const;
    // Drops what describes the source file's own layout (strip offsets, compression,
    // embedded thumbnail) so the blocks can go into a freshly encoded file.
    ImageMetadata portable() const;
    // Writes the blocks into an existing JPEG, PNG or TIFF file. False when exiv2 can't.
    bool writeTo(const QString& path) const;
};
