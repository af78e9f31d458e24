#pragma once
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <functional>
#include <memory>

class PipeWireStream;

// One screen cast through the desktop portal (org.freedesktop.portal.ScreenCast): asks the
// desktop for a screen or a window (its own chooser decides, unless a restore token from an
// earlier grant lets it skip the question), then receives the pictures over PipeWire.
// Main thread; the newest picture may be read from any thread.
//
// Every start ends in exactly one of `streaming` or `failed`; after `streaming`, `ended`
// reports a cast that the desktop or PipeWire ended. Destroying the session closes it.
class ScreenCastSession : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool window = false; // one window rather than a screen
        bool cursor = true; // the pointer drawn into the pictures
        int fps = 30;
        QString restoreToken; // from an earlier grant of the same kind; may be empty
    };

    explicit ScreenCastSession(QObject* parent = nullptr);
    ~ScreenCastSession() override;

    // Once per session; returns at once.
    void start(const Options& options);
    // Ends the cast and tells the desktop; nothing is reported afterwards.
    void close();

    // The newest picture (RGB32) and its number; null before `streaming`.
    QImage latest(quint64* serial = nullptr) const;
    // The same for another thread, safe to call after the session has gone (then null).
    std::function<QImage(quint64* serial)> pictures() const;
    // The token the desktop gave for next time (empty when it gave none).
    QString restoreToken() const { return m_restoreToken; }

    // What the desktop's portal offers, read over D-Bus (0 when there is no portal).
    static uint availableSourceTypes();
    static uint availableCursorModes();
    static uint version();

Q_SIGNALS:
    // The stream is live with pictures of this size.
    void streaming(QSize size);
    // The first picture is in: the desktop's own, or, from a desktop that sends pictures
    // only once something changes, one from its screenshot service (screens only).
    void firstPicture();
    // Why, as a sentence ending in a full stop; `cancelled` when the user backed out of the
    // desktop's chooser (nothing went wrong, and nothing was refused for good).
    void failed(const QString& description, bool cancelled);
    void ended(const QString& reason);

private Q_SLOTS:
    void onSessionClosed();

private:
    void createSession();
    void selectSources();
    void startCast();
    void openStream(quint32 node);
    void seedFromScreenshot();
    void pictureIn();
    void fail(const QString& description, bool cancelled = false);
    // Fails on an answer other than 0; true when the step may go on.
    bool accepted(uint code, const QString& error, const QString& step);

    Options m_options;
    QString m_session;
    QString m_restoreToken;
    bool m_started = false;
    bool m_streaming = false;
    bool m_done = false;
    std::shared_ptr<PipeWireStream> m_stream;
    QRect m_streamRect; // where the shared screen lies on the desktop, when the desktop says
    struct Seed;
    std::shared_ptr<Seed> m_seed; // the stand-in first picture, shared with pictures()
    bool m_havePicture = false;
    QTimer m_formatLimit;
    QTimer m_seedWait;
};
