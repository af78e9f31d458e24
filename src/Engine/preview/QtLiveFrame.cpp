/*
 * Turns a decoded video frame into an RGB image of the size asked for, or a null image when that
 * fails. picture() first tries a direct conversion that handles a few BT.709 layouts; a null
 * result from it hands the frame to Qt's own conversion, followed by flipping, turning and
 * scaling. size() swaps the sides of frames turned by a quarter, so it describes the upright
 * picture. Nothing is cached: each call to picture() converts again.
 */
#include "Engine/preview/QtLiveFrame.h"

#include <QTransform>
#include <algorithm>

namespace {
// Qt 6.4 swaps the two chroma weights of green in its BT.709 conversion, so HD footage
// shows orange reds and cyan-shifted blues. For the usual 8-bit 4:2:0 layouts the frame
// is converted here, sampling straight to the size drawn. Null when the frame isn't one
// of those (Qt converts it then).
QImage bt709Picture(QVideoFrame frame, QSize target)
{
    // The loop below maps target pixels straight onto source pixels, so it can't turn or flip.
    if (frame.surfaceFormat().colorSpace() != QVideoFrameFormat::ColorSpace_BT709 || target.isEmpty()
        || frame.rotationAngle() != QVideoFrame::Rotation0 || frame.mirrored())
        return {};
    const QVideoFrameFormat::PixelFormat pf = frame.pixelFormat();
    const bool semiPlanar = pf == QVideoFrameFormat::Format_NV12 || pf == QVideoFrameFormat::Format_NV21;
    const bool planar = pf == QVideoFrameFormat::Format_YUV420P || pf == QVideoFrameFormat::Format_YV12;
    if (!semiPlanar && !planar)
        return {};
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    const int w = frame.width(), h = frame.height();
    if (w < 2 || h < 2 || frame.planeCount() < (planar ? 3 : 2)) {
        frame.unmap();
        return {};
    }
    const uchar* luma = frame.bits(0);
    const int lumaStride = frame.bytesPerLine(0);
    const uchar* cb = frame.bits(1);
    // NV12 and NV21 keep both chroma values side by side in one plane, hence the offset of one
    // byte here and the step of two below.
    const uchar* cr = planar ? frame.bits(2) : frame.bits(1) + 1;
    const int chromaStride = frame.bytesPerLine(1);
    const int chromaStep = planar ? 1 : 2;
    if (pf == QVideoFrameFormat::Format_NV21 || pf == QVideoFrameFormat::Format_YV12)
        std::swap(cb, cr); // V before U

    const bool full = frame.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full;
    // Limited range is stretched to 0..255: luma 235 gives (235 - 16) * 255 / 219 = 255, and
    // chroma 240 lies 112 * 255 / 224 = 127.5 from the centre.
    const float ys = full ? 1.0f : 255.0f / 219.0f, yo = full ? 0.0f : 16.0f;
    const float cs = full ? 1.0f : 255.0f / 224.0f;
    QImage out(target, QImage::Format_RGB32);
    for (int ty = 0; ty < target.height(); ++ty) {
        // Takes the source row under the middle of the target row: 1080 rows drawn as 540 give row
        // 1 for ty 0 and row 1079 for ty 539.
        const int sy = std::min(h - 1, int((ty + 0.5) * h / target.height()));
        const uchar* yRow = luma + sy * lumaStride;
        // One chroma row serves two luma rows: rows 4 and 5 both read chroma row 2.
        const int cRow = (sy / 2) * chromaStride;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(ty));
        for (int tx = 0; tx < target.width(); ++tx) {
            const int sx = std::min(w - 1, int((tx + 0.5) * w / target.width()));
            const int c = cRow + (sx / 2) * chromaStep;
            const float y = (yRow[sx] - yo) * ys;
            const float u = (cb[c] - 128.0f) * cs;
            const float v = (cr[c] - 128.0f) * cs;
            const auto clamp = [](float x) { return int(std::clamp(x + 0.5f, 0.0f, 255.0f)); };
            line[tx] = qRgb(clamp(y + 1.5748f * v), clamp(y - 0.1873f * u - 0.4681f * v), clamp(y + 1.8556f * u));
        }
    }
    frame.unmap();
    return out;
}

bool turnedSideways(const QVideoFrame& frame)
{
    return frame.rotationAngle() == QVideoFrame::Rotation90 || frame.rotationAngle() == QVideoFrame::Rotation270;
}
} // namespace

QtLiveFrame::QtLiveFrame(QVideoFrame frame)
    : m_frame(std::move(frame))
{ }

QSize QtLiveFrame::size() const
{
    return turnedSideways(m_frame) ? m_frame.size().transposed() : m_frame.size();
}

qint64 QtLiveFrame::startTime() const
{
    return m_frame.startTime();
}

QImage QtLiveFrame::picture(QSize sample) const
{
    if (!m_frame.isValid() || sample.isEmpty())
        return {};
    QImage picture = bt709Picture(m_frame, sample);
    if (!picture.isNull())
        return picture;
    picture = m_frame.toImage();
    if (picture.isNull())
        return {};
    // Turned or mirrored frames come upright, as the file asks to show them.
    if (m_frame.mirrored())
        picture = picture.mirrored(true, false);
    if (m_frame.rotationAngle() != QVideoFrame::Rotation0)
        picture = picture.transformed(QTransform().rotate(int(m_frame.rotationAngle())));
    // Scaled last because sample is measured on the upright picture; before a quarter turn its
    // sides would be swapped.
    return picture.scaled(sample, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
