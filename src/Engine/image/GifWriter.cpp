/*
 * Turns one picture into the bytes of a still GIF held in memory. encode brings the pixels to
 * 32-bit ARGB, keeps the picture's own colours if they fit the table, and otherwise averages a
 * median cut over a 32×32×32 colour histogram. Each pixel then becomes a palette index, and the
 * indices go through LZW into length-prefixed blocks. Pixels with alpha below 128 stay out of the
 * palette and share one extra entry placed after the opaque colours. The scans must agree on that
 * threshold, or a transparent pixel would have no entry to point to.
 */
#include "Engine/image/GifWriter.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace {

// 5 bits per channel: the resolution of the median-cut histogram.
constexpr int kBits = 5;
constexpr int kSide = 1 << kBits;
constexpr int kCells = kSide * kSide * kSide;

// Packs the top five bits of each channel into one index: red in bits 10–14, green in 5–9, blue in
// 0–4. (255, 128, 8) gives 31 · 1024 + 16 · 32 + 1 = 32257. channel() takes it apart again.
inline int cellOf(QRgb c)
{
    return ((qRed(c) >> 3) << (2 * kBits)) | ((qGreen(c) >> 3) << kBits) | (qBlue(c) >> 3);
}

// The sums keep the full 8-bit values, so an averaged palette colour is finer than the 5-bit cell
// it came from.
struct Cell {
    quint64 count = 0;
    quint64 r = 0, g = 0, b = 0;
};

// lo and hi are in cell units (0..31) and hold only after measure(); a change to cells needs
// another call.
struct Box {
    std::vector<int> cells; // indices into the histogram with count > 0
    quint64 count = 0;
    int lo[3] = { 255, 255, 255 };
    int hi[3] = { 0, 0, 0 };
};

// Axis 0 is red (shift 10), 1 green (shift 5), 2 blue (shift 0).
int channel(int cell, int axis)
{
    return (cell >> (2 * kBits - axis * kBits)) & (kSide - 1);
}

void measure(Box& box, const std::vector<Cell>& hist)
{
    box.count = 0;
    for (int a = 0; a < 3; ++a) {
        // Both limits start outside 0..31, so the first cell replaces them.
        box.lo[a] = kSide;
        box.hi[a] = -1;
    }
    for (int c : box.cells) {
        box.count += hist[size_t(c)].count;
        for (int a = 0; a < 3; ++a) {
            box.lo[a] = std::min(box.lo[a], channel(c, a));
            box.hi[a] = std::max(box.hi[a], channel(c, a));
        }
    }
}

// The scans read each line as QRgb and take colours as they stand, which needs 32-bit pixels that
// are not premultiplied.
QImage straightArgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Starts with one box of all used cells and divides one box per round until there are maxColours
// boxes or none can be divided; each box then gives its average colour. Empty when no pixel has
// alpha of 128 or more.
QList<QRgb> medianCut(const QImage& argb, int maxColours)
{
    std::vector<Cell> hist(kCells);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 128)
                continue;
            Cell& cell = hist[size_t(cellOf(line[x]))];
            ++cell.count;
            cell.r += quint64(qRed(line[x]));
            cell.g += quint64(qGreen(line[x]));
            cell.b += quint64(qBlue(line[x]));
        }
    }
    Box all;
    for (int c = 0; c < kCells; ++c)
        if (hist[size_t(c)].count)
            all.cells.push_back(c);
    if (all.cells.empty())
        return {};
    measure(all, hist);
    std::vector<Box> boxes { std::move(all) };
    while (int(boxes.size()) < maxColours) {
        // Split the box whose widest side, weighted by its pixels, is largest.
        int best = -1;
        double bestScore = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            // A single cell can't be divided. When only such boxes remain, best stays -1 and the
            // palette is smaller than asked for.
            if (b.cells.size() < 2)
                continue;
            const int span = std::max({ b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2] });
            const double score = double(span + 1) * double(b.count);
            if (score > bestScore) {
                bestScore = score;
                best = int(i);
            }
        }
        if (best < 0)
            break;
        Box& box = boxes[size_t(best)];
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (box.hi[a] - box.lo[a] > box.hi[axis] - box.lo[axis])
                axis = a;
        std::sort(box.cells.begin(), box.cells.end(), [axis](int l, int r) { return channel(l, axis) < channel(r, axis); });
        // Walks the sorted cells until about half the pixels lie below the cut. Counts 10, 1, 1
        // give half = 6, so the cut falls after the first cell. Counts 1, 1, 10 reach the loop's
        // limit at cut = 2, which leaves the last cell for the upper part.
        quint64 half = box.count / 2, running = 0;
        size_t cut = 0;
        while (cut < box.cells.size() - 1) {
            running += hist[size_t(box.cells[cut])].count;
            ++cut;
            if (running >= half)
                break;
        }
        cut = std::clamp<size_t>(cut, 1, box.cells.size() - 1);
        Box upper;
        upper.cells.assign(box.cells.begin() + qsizetype(cut), box.cells.end());
        // The upper cells were copied out before this shrink. Both parts need new counts and
        // limits before the next round scores them.
        box.cells.resize(cut);
        measure(box, hist);
        measure(upper, hist);
        // This may move all boxes in memory, so the reference box must not be used after it.
        boxes.push_back(std::move(upper));
    }
    QList<QRgb> result;
    for (const Box& b : boxes) {
        quint64 n = 0, r = 0, g = 0, bl = 0;
        for (int c : b.cells) {
            n += hist[size_t(c)].count;
            r += hist[size_t(c)].r;
            g += hist[size_t(c)].g;
            bl += hist[size_t(c)].b;
        }
        // Adding n / 2 rounds to the nearest value: a sum of 5 over 2 pixels gives (5 + 1) / 2 =
        // 3.
        if (n)
            result.append(qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((bl + n / 2) / n)));
    }
    return result;
}

bool hasTransparency(const QImage& argb)
{
    if (!argb.hasAlphaChannel())
        return false;
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) < 128)
                return true;
    }
    return false;
}

// The picture's own colours when there are at most `limit`; empty otherwise.
QList<QRgb> exactColours(const QImage& argb, int limit)
{
    QHash<QRgb, int> seen;
    QList<QRgb> colours;
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 128)
                continue;
            // Alpha 128..255 counts as opaque, so pixels that differ only there are one colour.
            const QRgb c = line[x] | 0xff000000u;
            if (!seen.contains(c)) {
                // The first colour beyond the limit ends the scan. A picture without opaque pixels
                // gives an empty list too; callers go on to medianCut in both cases.
                if (colours.size() >= limit)
                    return {};
                seen.insert(c, int(colours.size()));
                colours.append(c);
            }
        }
    }
    return colours;
}

// Packs codes lowest bit first into blocks of up to 255 bytes, each led by its length. The 3-bit
// codes 4, 1, 5 (clear, index 1, end) make 4 + (1 << 3) + (5 << 6) = 0x14C, written as 02 4C 01
// 00: length, two bytes, terminator.
class BitWriter {
public:
    explicit BitWriter(QByteArray& out) : m_out(out) {}
    void put(int code, int width)
    {
        // At most 7 bits are left over from the previous call, so with a 12-bit code the
        // accumulator holds 19 of its 32 bits.
        m_acc |= quint32(code) << m_bits;
        m_bits += width;
        while (m_bits >= 8) {
            byte(quint8(m_acc & 0xff));
            m_acc >>= 8;
            m_bits -= 8;
        }
    }
    void finish()
    {
        if (m_bits > 0)
            byte(quint8(m_acc & 0xff));
        m_acc = 0;
        m_bits = 0;
        flushBlock();
        m_out.append(char(0)); // block terminator
    }

private:
    void byte(quint8 b)
    {
        m_block[m_used++] = b;
        if (m_used == 255)
            flushBlock();
    }
    void flushBlock()
    {
        // A zero length byte means the end of the data, so an empty block must not be written.
        if (!m_used)
            return;
        m_out.append(char(m_used));
        m_out.append(reinterpret_cast<const char*>(m_block.data()), m_used);
        m_used = 0;
    }
    QByteArray& m_out;
    quint32 m_acc = 0;
    int m_bits = 0;
    std::array<quint8, 255> m_block {};
    int m_used = 0;
};

// Classic GIF LZW with an open-addressed table of (prefix, byte) -> code.
void lzw(const std::vector<quint8>& indices, int minCodeSize, QByteArray& out)
{
    constexpr int kMaxCode = 4096;
    constexpr int kTable = 5003;
    // -1 marks a free slot. Real keys are never negative: the largest is 4095 · 256 + 255.
    std::vector<qint32> keys(kTable, -1);
    std::vector<qint16> codes(kTable, 0);
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    int next = clear + 2;
    int width = minCodeSize + 1;
    BitWriter bits(out);
    bits.put(clear, width);
    if (indices.empty()) {
        bits.put(end, width);
        bits.finish();
        return;
    }
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        const int k = indices[i];
        const qint32 key = (qint32(prefix) << 8) | k;
        int slot = int((quint32(k) << 4 ^ quint32(prefix)) % kTable);
        // The table size is prime, so stepping by any amount below it reaches every slot. Fewer
        // than 4096 codes are ever stored, so a search for an absent key always ends at a free
        // slot.
        const int step = slot == 0 ? 1 : kTable - slot;
        bool found = false;
        while (keys[size_t(slot)] != -1) {
            if (keys[size_t(slot)] == key) {
                prefix = codes[size_t(slot)];
                found = true;
                break;
            }
            slot -= step;
            if (slot < 0)
                slot += kTable;
        }
        if (found)
            continue;
        // The longest known string ends before k: its code goes out, and that string plus k
        // becomes a new code in the free slot the search stopped at.
        bits.put(prefix, width);
        // With minCodeSize 2, new codes start at 6 and are written in 3 bits; storing code 8 makes
        // the following code 4 bits wide.
        if (next < kMaxCode) {
            keys[size_t(slot)] = key;
            codes[size_t(slot)] = qint16(next);
            // The decoder widens its codes one step later than it adds them.
            if (next == (1 << width) && width < 12)
                ++width;
            ++next;
        } else {
            // All 4096 codes are taken. The clear code still goes out at the old width; only then
            // do table and width return to their starting state.
            bits.put(clear, width);
            std::fill(keys.begin(), keys.end(), -1);
            next = clear + 2;
            width = minCodeSize + 1;
        }
        prefix = k;
    }
    // The loop writes only on a miss, so the last matched string is still waiting here.
    bits.put(prefix, width);
    bits.put(end, width);
    bits.finish();
}

// GIF stores 16-bit numbers low byte first: 300 becomes 2C 01.
void put16(QByteArray& out, int v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

} // namespace

namespace GifWriter {

QList<QRgb> palette(const QImage& image, int maxColours)
{
    const QImage argb = straightArgb(image);
    QList<QRgb> exact = exactColours(argb, maxColours);
    if (!exact.isEmpty())
        return exact;
    return medianCut(argb, maxColours);
}

QByteArray encode(const QImage& image)
{
    if (image.isNull() || image.width() > 65535 || image.height() > 65535)
        return {};
    const QImage argb = straightArgb(image);
    const bool transparent = hasTransparency(argb);
    // One of the 256 entries is kept free for the transparent index.
    const int limit = transparent ? 255 : 256;
    QList<QRgb> colours = exactColours(argb, limit);
    const bool exact = !colours.isEmpty();
    if (!exact)
        colours = medianCut(argb, limit);
    // Reached when every pixel is transparent; the table still gets one opaque entry.
    if (colours.isEmpty())
        colours.append(qRgb(0, 0, 0));
    const int transparentIndex = transparent ? int(colours.size()) : -1;
    if (transparent)
        colours.append(qRgb(0, 0, 0));

    // The table size must be a power of two: 5 colours need 3 bits, so 8 entries.
    int tableBits = 1;
    while ((1 << tableBits) < colours.size())
        ++tableBits;

    // Map pixels to palette indices (nearest colour, cached per histogram cell).
    QHash<QRgb, int> exactIndex;
    // The transparent entry is left out because it is black too: inserting it would replace the
    // index of a real black and turn those pixels transparent.
    if (exact)
        for (int i = 0; i < colours.size() - (transparent ? 1 : 0); ++i)
            exactIndex.insert(colours[i], i);
    // Filled on first use of a cell, so the palette search runs once per cell and not once per
    // pixel.
    std::vector<qint16> nearest(exact ? 0 : kCells, -1);
    const int opaqueCount = int(colours.size()) - (transparent ? 1 : 0);
    std::vector<quint8> indices(size_t(argb.width()) * size_t(argb.height()));
    size_t n = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb c = line[x];
            int index;
            if (qAlpha(c) < 128) {
                index = transparentIndex >= 0 ? transparentIndex : 0;
            } else if (exact) {
                index = exactIndex.value(c | 0xff000000u);
            } else {
                const int cell = cellOf(c);
                if (nearest[size_t(cell)] < 0) {
                    // Compare with the cell's centre so every pixel of a cell maps alike.
                    const int r = (channel(cell, 0) << 3) + 4, g = (channel(cell, 1) << 3) + 4, b = (channel(cell, 2) << 3) + 4;
                    int best = 0;
                    int bestDistance = INT_MAX;
                    for (int i = 0; i < opaqueCount; ++i) {
                        const int dr = qRed(colours[i]) - r, dg = qGreen(colours[i]) - g, db = qBlue(colours[i]) - b;
                        // Green differences weigh most and red least. The sum stays below 9 ·
                        // 255², far within an int.
                        const int d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
                        if (d < bestDistance) {
                            bestDistance = d;
                            best = i;
                        }
                    }
                    nearest[size_t(cell)] = qint16(best);
                }
                index = nearest[size_t(cell)];
            }
            indices[n++] = quint8(index);
        }
    }

    QByteArray out;
    out.reserve(qsizetype(indices.size() / 2 + 1024));
    out.append("GIF89a", 6);
    put16(out, argb.width());
    put16(out, argb.height());
    out.append(char(0x80 | ((tableBits - 1) << 4) | (tableBits - 1))); // global table, its size
    out.append(char(0)); // background index
    out.append(char(0)); // no aspect ratio
    // Entries beyond the palette are filled with black, since the reader expects the full size the
    // header announced.
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QRgb c = i < colours.size() ? colours[i] : qRgb(0, 0, 0);
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // This extension has to come before the image it applies to; without it the extra entry would
    // show as black.
    if (transparent) {
        out.append("\x21\xF9\x04", 3);
        out.append(char(0x01)); // transparent index present
        put16(out, 0);
        out.append(char(transparentIndex));
        out.append(char(0));
    }
    // One image at 0,0 covering the whole canvas, with no local colour table and no interlacing.
    out.append(char(0x2C));
    put16(out, 0);
    put16(out, 0);
    put16(out, argb.width());
    put16(out, argb.height());
    out.append(char(0));
    // GIF allows no code size below 2, so even a two-colour picture starts with 3-bit codes.
    const int minCodeSize = std::max(2, tableBits);
    out.append(char(minCodeSize));
    lzw(indices, minCodeSize, out);
    out.append(char(0x3B));
    return out;
}

} // namespace GifWriter
