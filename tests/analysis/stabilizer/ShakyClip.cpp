#include "ShakyClip.h"

#include "TestSupport.h"

#include <QFile>
#include <cmath>

namespace ShakyClip {

namespace {
QString still()
{
    static QString path;
    if (path.isEmpty() || !QFile::exists(path))
        // Soft random blobs: corners everywhere, nothing repeats. geq's random() runs one
        // sequence per slice, so it runs on one thread: the picture doesn't follow the cores.
        path = TestSupport::makeMedia("shake-still.png",
                                      {"-f", "lavfi", "-i", "nullsrc=s=120x80", "-filter_threads", "1", "-vf",
                                       "geq=lum='random(1)*255':cb=128:cr=128,scale=480:320:flags=bicubic",
                                       "-frames:v", "1"});
    return path;
}
} // namespace

QString make(const QString& fileName, const Camera& camera, double seconds, const QStringList& inputs,
             const QStringList& options)
{
    QStringList args = {"-loop", "1", "-framerate", "30", "-i", still()};
    args << inputs;
    args << "-t" << QString::number(seconds) << "-vf"
         << QStringLiteral("crop=320:180:'%1':'%2':exact=1,rotate=a='%3':bilinear=1").arg(camera.x, camera.y, camera.angle);
    args << options;
    args << "-c:v"
         << "libx264"
         << "-crf"
         << "8"
         << "-pix_fmt"
         << "yuv420p";
    return TestSupport::makeMedia(fileName, args);
}

Step expected(const Known& known, int n)
{
    const double ddx = known.x(n) - known.x(n - 1), ddy = known.y(n) - known.y(n - 1);
    const double t = known.angle(n - 1);
    // The still point at the centre of frame n sat at centre + R(n-1)·(offset change) in frame n-1.
    return {-(std::cos(t) * ddx - std::sin(t) * ddy), -(std::sin(t) * ddx + std::cos(t) * ddy),
            known.angle(n - 1) - known.angle(n)};
}

Shake shake(const QVector<double>& dx, const QVector<double>& dy, const QVector<double>& da, double width, double height)
{
    double shift = 0, turn = 0;
    const qsizetype n = dx.size();
    for (qsizetype i = 1; i < n; ++i) {
        shift += std::pow(dx[i] * width, 2) + std::pow(dy[i] * height, 2);
        turn += da[i] * da[i];
    }
    return {std::sqrt(shift / std::max<qsizetype>(1, n - 1)), std::sqrt(turn / std::max<qsizetype>(1, n - 1))};
}

} // namespace ShakyClip
