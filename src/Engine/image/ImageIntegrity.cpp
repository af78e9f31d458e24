/*
 * Judges from structure alone whether an image file stops too early. isCutShort maps the file,
 * picks a check by the leading bytes and hands it a Bytes view; the check follows the format's own
 * lengths and offsets and asks has() whether they stay inside the file. The checks share one
 * convention: true means the file ran out, false means it is whole or is malformed in a way left
 * to the decoder. They keep no state between calls and rely on isCutShort having matched the
 * signature first.
 */
#include "Engine/image/ImageIntegrity.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cctype>
#include <cstring>
#include <vector>

namespace {

// The mapped bytes of one file; every read is checked against its end.
struct Bytes {
    const uchar* d = nullptr;
    qint64 n = 0;
    // Subtracts rather than adding at + count, which could overflow for offsets taken from a file.
    // With n = 12, has(10, 2) holds and has(10, 3) does not. The readers below index without a
    // check, so callers prove the range here first.
    bool has(qint64 at, qint64 count) const { return at >= 0 && count >= 0 && at <= n && count <= n - at; }
    quint32 be16(qint64 at) const { return (quint32(d[at]) << 8) | d[at + 1]; }
    quint32 be32(qint64 at) const { return (be16(at) << 16) | be16(at + 2); }
    quint64 be64(qint64 at) const { return (quint64(be32(at)) << 32) | be32(at + 4); }
    quint32 le16(qint64 at) const { return quint32(d[at]) | (quint32(d[at + 1]) << 8); }
    quint32 le32(qint64 at) const { return le16(at) | (le16(at + 2) << 16); }
    bool is(qint64 at, const char* text) const
    {
        const qint64 len = qint64(std::strlen(text));
        return has(at, len) && std::memcmp(d + at, text, size_t(len)) == 0;
    }
};

// Segments up to the end marker; the entropy-coded data after each scan header runs to the
// next marker that is neither a stuffed zero nor a restart.
bool jpegCut(const Bytes& b)
{
    qint64 p = 2;
    for (;;) {
        while (p < b.n && b.d[p] != 0xFF)
            ++p; // stray bytes between segments: decoders skip them too
        while (p < b.n && b.d[p] == 0xFF)
            ++p;
        if (p >= b.n)
            return true;
        const uchar marker = b.d[p++];
        if (marker == 0xD9)
            return false;
        // These codes stand alone with no length field; reading one would take unrelated bytes for
        // a length and jump to a wrong place.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (!b.has(p, 2))
            return true;
        const qint64 length = b.be16(p);
        if (length < 2)
            return false; // broken, not short: the decoder names it
        if (!b.has(p, length))
            return true;
        p += length;
        if (marker != 0xDA)
            continue;
        // Scan data has no length, so it is searched for 0xFF. The loop leaves p on the 0xFF of a
        // real marker for the outer loop to read; a progressive file passes here once per scan.
        for (;;) {
            const void* ff = std::memchr(b.d + p, 0xFF, size_t(b.n - p));
            if (!ff)
                return true;
            p = static_cast<const uchar*>(ff) - b.d;
            if (p + 1 >= b.n)
                return true;
            const uchar next = b.d[p + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                p += 2;
                continue;
            }
            break;
        }
    }
}

// Walks the chunks behind the 8-byte signature until IEND. A chunk is 4 bytes of length, 4 of
// type, the data and 4 of checksum, hence 12 + length: an IHDR with 13 data bytes at 8 puts the
// next chunk at 33.
bool pngCut(const Bytes& b)
{
    qint64 p = 8;
    for (;;) {
        if (!b.has(p, 8))
            return true;
        const qint64 length = b.be32(p);
        if (length > 0x7fffffff)
            return false;
        if (!b.has(p, 12 + length)) {
            // Cut short in a chunk we know; a chunk no decoder knows is damage, not an end.
            const bool critical = !(b.d[p + 4] & 0x20);
            for (qint64 i = 4; i < 8; ++i)
                if (!std::isalpha(b.d[p + i]))
                    return false;
            // An upper-case first letter (bit 0x20 clear) marks a critical chunk. An unfinished
            // tEXt counts as cut; an unfinished unknown critical chunk does not, nor does an IEND
            // that lacks its checksum, since the picture is complete by then.
            return !critical || b.is(p + 4, "IDAT") || b.is(p + 4, "IHDR") || b.is(p + 4, "PLTE");
        }
        if (b.is(p + 4, "IEND"))
            return false;
        p += 12 + length;
    }
}

// Every block whole; a file that stops where a block would start, after a picture, has
// only lost its trailer.
bool gifCut(const Bytes& b)
{
    if (!b.has(0, 13))
        return true;
    qint64 p = 13;
    // Bit 0x80 announces a global colour table of 3-byte entries; low bits of 7 give 2 << 7 = 256
    // entries, so 768 bytes to skip.
    if (b.d[10] & 0x80)
        p += 3 * (qint64(2) << (b.d[10] & 7));
    bool picture = false;
    // Steps over length-prefixed sub-blocks to the zero-length one that ends them. A size leading
    // past the end is caught at the top of the next round, before p is used to read.
    const auto subBlocks = [&] {
        for (;;) {
            if (p >= b.n)
                return false;
            const int size = b.d[p++];
            if (size == 0)
                return true;
            p += size;
        }
    };
    for (;;) {
        if (p >= b.n)
            return !picture || p > b.n;
        const uchar kind = b.d[p++];
        if (kind == 0x3B)
            return false;
        if (kind == 0x21) {
            ++p;
            if (!subBlocks())
                return true;
        } else if (kind == 0x2C) {
            if (!b.has(p, 9))
                return true;
            const uchar flags = b.d[p + 8];
            p += 9;
            if (flags & 0x80)
                p += 3 * (qint64(2) << (flags & 7));
            ++p; // LZW code size
            if (!subBlocks())
                return true;
            picture = true;
        } else {
            return false;
        }
    }
}

// Compares the pixel bytes the header promises with what follows the pixel offset. The 12-byte
// header has 16-bit sizes, the longer ones signed 32-bit sizes, where a negative height means rows
// stored top down, so only its magnitude counts.
bool bmpCut(const Bytes& b)
{
    if (!b.has(0, 26))
        return true;
    const qint64 offset = b.le32(10);
    const quint32 header = b.le32(14);
    qint64 width = 0, height = 0, bits = 0, compression = 0, stored = 0;
    if (header == 12) {
        width = b.le16(18);
        height = b.le16(20);
        bits = b.le16(24);
    } else if (header >= 40) {
        if (!b.has(14, 40))
            return true;
        width = qint32(b.le32(18));
        height = qint32(b.le32(22));
        bits = b.le16(28);
        compression = b.le32(30);
        stored = b.le32(34);
    } else {
        return false;
    }
    qint64 need = stored;
    // Uncompressed rows are padded to 4 bytes: 3 pixels of 24 bits make 72 bits, (72 + 31) / 32 =
    // 3 words, so 12 bytes a row. Other compressions rely on the size stored in the header.
    if (compression == 0 || compression == 3 || compression == 6)
        need = ((std::abs(width) * bits + 31) / 32) * 4 * std::abs(height);
    return !b.has(offset, need);
}

// TIFF and the TIFF-based RAW formats: the directory chain and sub-directories, and the
// strips, tiles and embedded JPEG they point to, all inside the file.
bool tiffCut(const Bytes& b)
{
    const bool little = b.d[0] == 'I';
    const auto u16 = [&](qint64 at) { return little ? b.le16(at) : b.be16(at); };
    const auto u32 = [&](qint64 at) { return little ? b.le32(at) : b.be32(at); };
    const quint32 magic = u16(2);
    if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x55)
        return false; // BigTIFF and others: left to the decoder
    const auto typeSize = [](quint32 type) -> qint64 {
        switch (type) {
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 1;
        }
    };
    // Work list of directory offsets, fed by next links and sub-directories. Order does not
    // matter, since one failure decides. The seen set breaks loops, the size test stops the walk
    // after 65 directories, and offset 0 ends a chain.
    std::vector<qint64> pending {qint64(u32(4))};
    QSet<qint64> seen;
    while (!pending.empty()) {
        const qint64 ifd = pending.back();
        pending.pop_back();
        if (ifd == 0 || seen.contains(ifd) || seen.size() > 64)
            continue;
        seen.insert(ifd);
        if (!b.has(ifd, 2))
            return true;
        const qint64 count = u16(ifd);
        if (!b.has(ifd + 2, count * 12 + 4))
            return true;
        // Where each entry's values lie, and the values themselves (SHORT or LONG).
        struct Entry {
            quint32 type = 0;
            qint64 count = 0;
            qint64 at = 0;
        };
        // Reads without a range check, so an Entry must have passed has(e.at, bytes) below. A slot
        // never filled has count 0 and gives an empty list. The cap bounds memory when a file
        // claims a huge count.
        const auto values = [&](const Entry& e) {
            std::vector<qint64> out;
            for (qint64 i = 0; i < std::min<qint64>(e.count, 1 << 20); ++i)
                out.push_back(e.type == 3 ? qint64(u16(e.at + 2 * i)) : qint64(u32(e.at + 4 * i)));
            return out;
        };
        Entry offsets[3], lengths[3];
        for (qint64 i = 0; i < count; ++i) {
            const qint64 at = ifd + 2 + i * 12;
            Entry e {u16(at + 2), qint64(u32(at + 4)), at + 8};
            const qint64 bytes = e.count * typeSize(e.type);
            // Values of up to 4 bytes sit in the entry itself, longer ones at the offset stored
            // there: two SHORTs (4 bytes) stay in place, three (6 bytes) lie elsewhere.
            if (bytes > 4)
                e.at = u32(at + 8);
            const quint32 tag = u16(at);
            const bool wanted
                = tag == 273 || tag == 279 || tag == 324 || tag == 325 || tag == 330 || tag == 513 || tag == 514;
            if (!wanted)
                continue;
            if (e.type != 3 && e.type != 4 && e.type != 13)
                continue;
            if (!b.has(e.at, bytes))
                return true;
            switch (tag) {
            case 273:
                offsets[0] = e;
                break;
            case 279:
                lengths[0] = e;
                break;
            case 324:
                offsets[1] = e;
                break;
            case 325:
                lengths[1] = e;
                break;
            case 513:
                offsets[2] = e;
                break;
            case 514:
                lengths[2] = e;
                break;
            case 330:
                for (qint64 sub : values(e))
                    pending.push_back(sub);
                break;
            }
        }
        for (int k = 0; k < 3; ++k) {
            const std::vector<qint64> starts = values(offsets[k]);
            const std::vector<qint64> sizes = values(lengths[k]);
            for (size_t i = 0; i < std::min(starts.size(), sizes.size()); ++i)
                if (!b.has(starts[i], sizes[i]))
                    return true;
        }
        pending.push_back(u32(ifd + 2 + count * 12));
    }
    return false;
}

// Hops over the top-level boxes by their sizes. Each hop is at least 8 bytes, so the loop ends;
// landing exactly on the end means whole.
bool isoMediaCut(const Bytes& b)
{
    qint64 p = 0;
    while (p < b.n) {
        if (!b.has(p, 8))
            return true;
        quint64 size = b.be32(p);
        if (size == 1) {
            if (!b.has(p, 16))
                return true;
            size = b.be64(p + 8);
        } else if (size == 0) {
            return false; // runs to the end of the file
        }
        if (size < 8 || size > quint64(1) << 62)
            return false;
        if (!b.has(p, qint64(size)))
            return true;
        p += qint64(size);
    }
    return false;
}

} // namespace

namespace ImageIntegrity {

bool isCutShort(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 8)
        return false;
    const uchar* mapped = file.map(0, file.size());
    if (!mapped)
        return false;
    const Bytes b {mapped, file.size()};
    if (b.d[0] == 0xFF && b.d[1] == 0xD8 && b.d[2] == 0xFF)
        return jpegCut(b);
    if (b.is(0, "\x89PNG\r\n\x1a\n"))
        return pngCut(b);
    if (b.is(0, "GIF87a") || b.is(0, "GIF89a"))
        return gifCut(b);
    if (b.is(0, "BM"))
        return bmpCut(b);
    if (b.is(0, "II") || b.is(0, "MM"))
        return tiffCut(b);
    // The RIFF size counts from byte 8, so a file of 108 bytes may state at most 100.
    if (b.is(0, "RIFF") && b.is(8, "WEBP"))
        return !b.has(8, b.le32(4));
    if (b.is(4, "ftyp"))
        return isoMediaCut(b);
    return false;
}

QString cutShortMessage(const QString& path)
{
    return QStringLiteral("Couldn't decode ") + QFileInfo(path).fileName() + QStringLiteral(": the file is cut short.");
}

} // namespace ImageIntegrity
