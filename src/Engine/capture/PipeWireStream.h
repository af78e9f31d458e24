#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

// The pictures of one PipeWire video stream: a screen cast that the desktop portal opened
// for us. Connects over the portal's PipeWire socket, takes the stream in memory (never as
// GPU buffers) and keeps only its newest frame, which any thread may read.
//
// The stream lives in the capture module: the engine opens it through CaptureModule and
// reaches the rest through the object (hence virtual).
//
// PipeWire runs its own thread. `onFormat`, `onFirstFrame` and `onEnded` are called on that
// thread, at most once each; the owner moves them to its own thread. Destroying the object
// disconnects and joins that thread; it never blocks for long.
class PipeWireStream {
public:
    struct Events {
        // The stream is live with this picture size. Pictures follow, though some desktops
        // send one only once something on the screen changes.
        std::function<void(QSize size)> onFormat;
        std::function<void(QSize size)> onFirstFrame;
        // The stream failed or the desktop ended it; a sentence ending in a full stop.
        std::function<void(const QString& reason)> onEnded;
    };

    // Takes over `fd` (the portal's PipeWire socket), connects to the node and asks for
    // frames at up to `fps`. Returns nullptr with `error` set when PipeWire can't connect.
    static std::unique_ptr<PipeWireStream> open(int fd, quint32 node, int fps, Events events, QString* error);
    virtual ~PipeWireStream();

    // From now on no event reaches the owner (another thread may still hold the stream
    // for a moment while reading its last picture).
    virtual void silence();

    // The newest frame (RGB32, cropped to what the stream marks as valid) and its number,
    // which grows by one per frame received; a null image before the first.
    virtual QImage latest(quint64* serial = nullptr) const;

    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

private:
    struct Impl;
    explicit PipeWireStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
