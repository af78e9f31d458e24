#pragma once
#include <QList>
#include <QString>
#include <optional>

// What a fragmented QuickTime movie holds so far while ffmpeg is still writing it: its
// tracks, where each one starts and how far its fragments reach, in seconds on the movie's
// own timeline (edit lists applied). Reads box headers only, and only what was added since
// the last look, so following a recording of any length costs next to nothing. Blocking
// file reads; any thread, one caller at a time.
class RecordingFile {
public:
    struct Track {
        quint32 id = 0;
        bool picture = false; // a video track; otherwise sound
        double start = 0; // where its first sample is shown
        std::optional<double> end; // where its last written sample ends; none before its first fragment
    };

    explicit RecordingFile(QString path);

    // Reads the boxes written since the last call; a box still being written is read the
    // next time. False when the file can't be opened or isn't a fragmented movie.
    bool update();

    // Known once the index is written (ffmpeg writes it with the first fragment).
    const QList<Track>& tracks() const { return m_tracks; }
    // Where the first picture is shown.
    std::optional<double> pictureStart() const;
    // How far every track has been written: the earliest of their ends; none while a track
    // has no fragment yet.
    std::optional<double> writtenThrough() const;
    // Whether a whole fragment (its header and all of its data) holding pictures is written.
    bool holdsPictures() const { return m_holdsPictures; }

private:
    struct TrackTiming {
        quint32 timescale = 0;
        qint64 mediaTime = 0; // the media time the first non-empty edit starts at
        double emptyEdit = 0; // seconds before it
        quint32 defaultDuration = 0; // from the movie's fragment defaults
    };
    void readIndex(const QByteArray& moov);
    // The fragment's header; whether it holds pictures.
    bool readFragment(const QByteArray& moof);
    Track* track(quint32 id);

    QString m_path;
    qint64 m_next = 0; // where the next unread top-level box starts
    bool m_pendingPictures = false; // the last fragment header read holds pictures; its data follows
    bool m_holdsPictures = false;
    bool m_failed = false;
    QList<Track> m_tracks;
    QList<TrackTiming> m_timing; // beside m_tracks
};
