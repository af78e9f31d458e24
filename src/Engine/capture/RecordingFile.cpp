/*
 * Follows a growing movie by walking its top-level boxes from a remembered offset. The index fills
 * two parallel lists, tracks and their timing; each fragment header after it is matched to a track
 * by id and moves that track's end forward. Media data is skipped, but its arrival confirms that
 * the pictures announced by the header before it are in the file. The index has to be read before
 * the fragments, since a fragment of an unknown track is ignored.
 */
#include "Engine/capture/RecordingFile.h"

#include <QFile>

#include <algorithm>
#include <functional>

namespace {

// Reads a big-endian number, so the bytes 00 00 01 00 give 256. A range outside the data gives 0,
// which callers can't tell from a stored 0.
quint64 be(const QByteArray& data, qsizetype at, int bytes)
{
    if (at < 0 || at + bytes > data.size())
        return 0;
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | uchar(data[at + i]);
    return value;
}

// Calls `visit(type, body)` for each box inside `data` from `at`; a box that runs past the
// end is left out.
void eachBox(const QByteArray& data, qsizetype at, const std::function<void(const QByteArray&, const QByteArray&)>& visit)
{
    while (at + 8 <= data.size()) {
        quint64 size = be(data, at, 4);
        const QByteArray type = data.mid(at + 4, 4);
        qsizetype header = 8;
        // A 32-bit size of 1 means that the real size follows the type as 64 bits, making the
        // header 16 bytes; 0 means the box runs to the end of its parent.
        if (size == 1) {
            size = be(data, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(data.size() - at);
        }
        if (size < quint64(header) || at + qsizetype(size) > data.size())
            return;
        visit(type, data.mid(at + header, qsizetype(size) - header));
        at += qsizetype(size);
    }
}

// A full box's version (its first byte).
int version(const QByteArray& body)
{
    return body.isEmpty() ? 0 : uchar(body[0]);
}

} // namespace

RecordingFile::RecordingFile(QString path)
    : m_path(std::move(path))
{ }

// The pointer leads into m_tracks, so it holds only until that list changes.
RecordingFile::Track* RecordingFile::track(quint32 id)
{
    for (Track& t : m_tracks)
        if (t.id == id)
            return &t;
    return nullptr;
}

std::optional<double> RecordingFile::pictureStart() const
{
    for (const Track& t : m_tracks)
        if (t.picture)
            return t.start;
    return std::nullopt;
}

std::optional<double> RecordingFile::writtenThrough() const
{
    if (m_tracks.isEmpty())
        return std::nullopt;
    std::optional<double> earliest;
    for (const Track& t : m_tracks) {
        if (!t.end)
            return std::nullopt;
        // The slowest track decides: ends of 2.5 and 2.25 seconds give 2.25.
        earliest = std::min(earliest.value_or(*t.end), *t.end);
    }
    return earliest;
}

// m_next moves only past a box that is wholly in the file, so an early exit from the loop loses
// nothing: the next call starts again at the same box.
bool RecordingFile::update()
{
    if (m_failed)
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    while (m_next + 8 <= size) {
        file.seek(m_next);
        const QByteArray head = file.read(16);
        quint64 length = be(head, 0, 4);
        const QByteArray type = head.mid(4, 4);
        if (m_next == 0 && type != "ftyp") {
            m_failed = true; // not a movie
            return false;
        }
        // With fewer than 16 bytes there, the 64-bit size can't be read yet; 0 makes the check
        // below stop and wait.
        if (length == 1)
            length = head.size() < 16 ? 0 : be(head, 8, 8);
        if (length < 8)
            break; // still being written (or to the end of the file, which ffmpeg doesn't do here)
        if (m_next + qint64(length) > size)
            break; // the rest comes later
        if (type == "moov" || type == "moof") {
            file.seek(m_next);
            const QByteArray box = file.read(qint64(length));
            if (box.size() != qint64(length))
                break;
            const qsizetype header = be(box, 0, 4) == 1 ? 16 : 8;
            if (type == "moov")
                readIndex(box.mid(header));
            else
                m_pendingPictures = readFragment(box.mid(header));
        } else if (type == "mdat") {
            // Reached only once the whole data box is in the file, so a fragment whose header is
            // there but whose pictures are still being written doesn't count.
            m_holdsPictures = m_holdsPictures || m_pendingPictures;
            m_pendingPictures = false;
        }
        m_next += qint64(length);
    }
    return true;
}

void RecordingFile::readIndex(const QByteArray& moov)
{
    quint32 movieScale = 0;
    QList<Track> tracks;
    QList<TrackTiming> timing;
    QList<std::pair<quint32, quint32>> defaults; // track, sample duration
    eachBox(moov, 0, [&](const QByteArray& type, const QByteArray& body) {
        if (type == "mvhd") {
            // Version 1 boxes store their two dates as 64 bits instead of 32, which moves the
            // field after them from byte 12 to byte 20. The track id and the media timescale below
            // shift in the same way.
            movieScale = quint32(be(body, version(body) == 1 ? 20 : 12, 4));
        } else if (type == "mvex") {
            eachBox(body, 0, [&](const QByteArray& t, const QByteArray& trex) {
                if (t == "trex")
                    defaults.append({quint32(be(trex, 4, 4)), quint32(be(trex, 12, 4))});
            });
        } else if (type == "trak") {
            Track track;
            TrackTiming time;
            double emptyTicks = 0; // in the movie's timescale
            bool media = false;
            const std::function<void(const QByteArray&, const QByteArray&)> inTrack = [&](const QByteArray& t,
                                                                                      const QByteArray& b) {
                if (t == "tkhd") {
                    track.id = quint32(be(b, version(b) == 1 ? 20 : 12, 4));
                } else if (t == "elst") {
                    const bool wide = version(b) == 1;
                    const quint64 count = be(b, 4, 4);
                    qsizetype at = 8;
                    // Adds up the empty edits (media time -1) ahead of the first real one, and
                    // stops there. The 32-bit form goes through qint32 so that ffffffff becomes
                    // -1.
                    for (quint64 i = 0; i < count && !media; ++i) {
                        const quint64 duration = be(b, at, wide ? 8 : 4);
                        const qint64 start = wide ? qint64(be(b, at + 8, 8)) : qint32(be(b, at + 4, 4));
                        if (start == -1) {
                            emptyTicks += double(duration);
                        } else {
                            time.mediaTime = start;
                            media = true;
                        }
                        at += wide ? 20 : 12;
                    }
                } else if (t == "mdhd") {
                    time.timescale = quint32(be(b, version(b) == 1 ? 20 : 12, 4));
                } else if (t == "hdlr") {
                    track.picture = b.mid(8, 4) == "vide";
                } else if (t == "edts" || t == "mdia") {
                    // These two only contain other boxes, so the same function goes into them.
                    eachBox(b, 0, inTrack);
                }
            };
            eachBox(body, 0, inTrack);
            time.emptyEdit = emptyTicks;
            tracks.append(track);
            timing.append(time);
        }
    });
    // Done after the walk, so the order of the boxes inside the index doesn't matter. Empty edits
    // are in the movie's timescale, not the track's: 500 ticks at 1000 per second are 0.5 seconds.
    for (int i = 0; i < tracks.size(); ++i) {
        timing[i].emptyEdit = movieScale ? timing[i].emptyEdit / movieScale : 0;
        for (const auto& [id, duration] : defaults)
            if (id == tracks[i].id)
                timing[i].defaultDuration = duration;
        // The timescale is a divisor in readFragment. Skipping the track in both lists keeps their
        // positions matched.
        if (timing[i].timescale == 0)
            continue; // not a track that can be read
        tracks[i].start = timing[i].emptyEdit;
        m_tracks.append(tracks[i]);
        m_timing.append(timing[i]);
    }
}

bool RecordingFile::readFragment(const QByteArray& moof)
{
    bool pictures = false;
    eachBox(moof, 0, [&](const QByteArray& type, const QByteArray& traf) {
        if (type != "traf")
            return;
        // Gathered across the boxes of one track fragment. The track header comes first, because
        // the sample runs after it use the default duration it sets.
        Track* t = nullptr;
        const TrackTiming* time = nullptr;
        quint32 defaultDuration = 0;
        std::optional<quint64> base;
        quint64 total = 0;
        quint64 samples = 0;
        eachBox(traf, 0, [&](const QByteArray& box, const QByteArray& b) {
            const quint32 flags = quint32(be(b, 0, 4)) & 0xffffff;
            if (box == "tfhd") {
                t = track(quint32(be(b, 4, 4)));
                if (!t)
                    return;
                // The track's position in m_tracks is also the position of its timing.
                time = &m_timing[int(t - m_tracks.data())];
                defaultDuration = time->defaultDuration;
                // Optional fields are present only when their flag is set, so each one shifts
                // those after it.
                qsizetype at = 8;
                if (flags & 0x01)
                    at += 8; // base data offset
                if (flags & 0x02)
                    at += 4; // sample description
                if (flags & 0x08)
                    defaultDuration = quint32(be(b, at, 4));
            } else if (box == "tfdt") {
                base = be(b, 4, version(b) == 1 ? 8 : 4);
            } else if (box == "trun") {
                const quint64 count = be(b, 4, 4);
                qsizetype at = 8;
                if (flags & 0x01)
                    at += 4; // data offset
                if (flags & 0x04)
                    at += 4; // first sample's flags
                // Each sample's record holds up to four 4-byte fields. Duration (0x100) is the
                // first when present, so it is read at the record's start.
                const int perSample = ((flags & 0x100) ? 4 : 0) + ((flags & 0x200) ? 4 : 0) + ((flags & 0x400) ? 4 : 0)
                    + ((flags & 0x800) ? 4 : 0);
                for (quint64 i = 0; i < count; ++i, at += perSample)
                    total += (flags & 0x100) ? be(b, at, 4) : defaultDuration;
                samples += count;
            }
        });
        if (!t || !time || !base || samples == 0)
            return;
        // Media ticks become seconds on the movie's timeline. With base 90000, total 22500, media
        // time 0, timescale 90000 and an empty edit of 0.5, the end is 0.5 + 112500 / 90000 =
        // 1.75.
        const double end = time->emptyEdit + double(qint64(*base + total) - time->mediaTime) / time->timescale;
        // An end never moves back, even if a later fragment reaches less far.
        t->end = std::max(t->end.value_or(end), end);
        pictures = pictures || t->picture;
    });
    return pictures;
}
