/*
 * Draws the low 16 bits of the system's millisecond clock as a row of white and black squares, and
 * decodes such a row from a picture. Painting and reading share one layout: the highest bit at the
 * left, then a parity square that makes the count of white squares even. frames() crops the strip
 * out of a recording and pairs the pictures with sorted packet times, ready for read().
 */
#include "ClockStrip.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include <sys/resource.h>

namespace ClockStrip {

namespace {

constexpr int squares = bits + 1; // the last one: parity

} // namespace

QSize size()
{
    // 17 squares of 24 pixels: 408 by 24.
    return QSize(squares * square, square);
}

Widget::Widget(const QColor& colour, bool clock)
    : m_clock(clock)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    setAutoFillBackground(true);
    if (!clock)
        return;
    // The clock must show the time while the test loads the machine: ahead of the load
    // where the system allows it (as root).
    ::setpriority(PRIO_PROCESS, 0, -15);
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this] { update(QRect(QPoint(0, 0), ClockStrip::size())); });
    timer->start(4);
}

void Widget::paintEvent(QPaintEvent*)
{
    if (!m_clock)
        return;
    QPainter painter(this);
    // Read once per redraw, so the squares of one picture belong to one time.
    const quint32 value = quint32(QDateTime::currentMSecsSinceEpoch() & 0xffff);
    int ones = 0;
    for (int i = 0; i < squares; ++i) {
        bool on = false;
        if (i < bits) {
            on = value & (1u << (bits - 1 - i));
            ones += on;
        } else {
            on = ones % 2;
        }
        painter.fillRect(i * square, 0, square, square, on ? Qt::white : Qt::black);
    }
}

std::optional<qint64> read(const QImage& picture, QPoint at, qint64 near)
{
    quint32 value = 0;
    int ones = 0;
    for (int i = 0; i < squares; ++i) {
        // The middle of the square, 12 pixels in, stays clear of edges that video compression
        // blurs.
        const QPoint centre = at + QPoint(i * square + square / 2, square / 2);
        if (!picture.rect().contains(centre))
            return std::nullopt;
        const int level = qGray(picture.pixel(centre));
        if (level > 64 && level < 192)
            return std::nullopt;
        const bool on = level >= 192;
        if (i < bits) {
            value = (value << 1) | (on ? 1u : 0u);
            ones += on;
        } else if (on != bool(ones % 2)) {
            return std::nullopt;
        }
    }
    // The time whose low 16 bits these are, nearest `near`.
    qint64 time = (near & ~qint64(0xffff)) | value;
    // Near a wrap the bits may belong to the neighbouring block of 65536 ms. With near 0x1FFF0 and
    // bits 0x0005, the first guess 0x10005 is too far back, so it becomes 0x20005, 21 ms after
    // near.
    if (time - near > 0x8000)
        time -= 0x10000;
    else if (near - time > 0x8000)
        time += 0x10000;
    return time;
}

QList<Frame> frames(const QString& file, QPoint at)
{
    QList<Frame> found;
    // A recording holds no frames out of order: its packets' times, sorted, are its frames'.
    QList<double> times = TestSupport::probeTimes(file, "packet=pts_time", "v:0");
    std::sort(times.begin(), times.end());
    const QSize strip = size();
    const TestSupport::ProcessOutput decoded = TestSupport::runFFmpeg(
        {"-i", file, "-map", "0:v:0", "-vf",
         QStringLiteral("crop=%1:%2:%3:%4,format=rgb24").arg(strip.width()).arg(strip.height()).arg(at.x()).arg(at.y()),
         "-fps_mode", "passthrough", "-f", "rawvideo", "pipe:1"});
    const qsizetype bytes = qsizetype(strip.width()) * strip.height() * 3;
    // Stops at the shorter of the two lists; a picture cut off at the end is dropped.
    for (qsizetype i = 0; i < times.size() && (i + 1) * bytes <= decoded.standardOutput.size(); ++i) {
        const QImage image(reinterpret_cast<const uchar*>(decoded.standardOutput.constData() + i * bytes), strip.width(),
                           strip.height(), strip.width() * 3, QImage::Format_RGB888);
        // The image only borrows the decoded bytes, which go when this function returns, hence the
        // deep copy.
        found.append({times[i], image.copy()});
    }
    return found;
}

} // namespace ClockStrip
