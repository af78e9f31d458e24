#pragma once
#include "Engine/preview/LiveFrame.h"

#include <QObject>
#include <QString>
#include <memory>

// The platform media player behind a preview, behind an interface so the preview model
// can be driven by a fake in tests. Used on the main thread only.
class LivePlayer : public QObject {
    Q_OBJECT
public:
    // Why a file can't be played live.
    enum class Problem {
        none,
        format,        // the backend can't read or decode the file
        noSoundOutput, // there is no sound output to play through
        notStarted,    // the backend didn't start (no answer, or an error of its own)
    };

    // What opening a file found out.
    struct Info {
        bool loaded = false;   // the backend read the file's properties at all
        bool playable = false; // it can play the file
        double duration = 0;   // seconds; NaN or <= 0 when unknown
        int videoTracks = 0;
        Problem problem = Problem::none; // set when it can't play the file
        // Not decided yet: the backend hasn't answered in its time (a busy machine, a first
        // start) and goes on opening; `problem` is the likely reason. opened comes again for
        // the same file once it decides.
        bool stillOpening = false;
    };

    using QObject::QObject;
    ~LivePlayer() override = default;

    // Starts reading a file; ends with opened(path, info), perhaps after an answer that
    // it is still opening. The file becomes the player's current item once opened reports
    // it playable.
    virtual void open(const QString& path) = 0;
    // Drops the current item (no file).
    virtual void clear() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Frame-exact seek; does not wait for the seek to finish.
    virtual void seek(double seconds) = 0;
    // Seconds; NaN when unknown.
    virtual double position() const = 0;
    // Playing right now (a rate other than 0).
    virtual bool isRunning() const = 0;
    // Whether pictures are wanted (frameChanged); off until asked for.
    virtual void setShowsVideo(bool shows) = 0;

    // The player on Qt Multimedia, from the media module (loaded on first call). When the module
    // can't be loaded, a player that answers every file as unable to start.
    static std::unique_ptr<LivePlayer> standard(QObject* parent = nullptr);

signals:
    void opened(const QString& path, const LivePlayer::Info& info);
    // A new picture to show (null: none); only while setShowsVideo(true).
    void frameChanged(const std::shared_ptr<const LiveFrame>& frame);
};
