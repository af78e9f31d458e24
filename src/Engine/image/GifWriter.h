#pragma once
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>

// A still GIF89a encoder: up to 256 colours from a median-cut palette (exact colours
// when the picture has few), pixels with alpha below 128 transparent, LZW-compressed.
namespace GifWriter {

// The whole file; empty when the picture is null or larger than 65535 on a side.
QByteArray encode(const QImage& image);

// The palette a picture would get (at most maxColours entries); exposed for tests.
QList<QRgb> palette(const QImage& image, int maxColours = 256);

} // namespace GifWriter
