#pragma once
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <optional>

// The system clock drawn on the screen as a strip of black and white squares, and read back
// from recorded pictures: what lets a test see when each frame of a recording was on the
// screen, and so whether the file shows it at that time.
namespace ClockStrip {

// The strip's size; it shows the milliseconds since the epoch modulo 65536 (a code that a
// test reading it within half a minute of the time resolves), with a parity square.
inline constexpr int square = 24;
inline constexpr int bits = 16;
QSize size();

// A widget filled with `colour` that redraws the strip at its top-left corner as often as it
// can (the time read at each redraw); without `clock`, the colour alone.
class Widget : public QWidget {
public:
    explicit Widget(const QColor& colour, bool clock = true);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_clock;
};

// The time shown by a strip whose top-left corner is at `at` in the picture, resolved to the
// one nearest `near` (milliseconds since the epoch); none when a square reads as neither
// black nor white or the parity fails (a picture grabbed while the strip was redrawn).
std::optional<qint64> read(const QImage& picture, QPoint at, qint64 near);

// Each video frame of a recording with its time in the file (seconds), decoded by ffmpeg:
// just the strip's area, so a long recording costs little.
struct Frame {
    double time = 0;
    QImage strip;
};
QList<Frame> frames(const QString& file, QPoint at);

} // namespace ClockStrip
