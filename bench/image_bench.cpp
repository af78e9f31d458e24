// Runs one image operation the way a job does, for the image benchmark scripts to time
// beside other programs. Prints nothing on success; the error text and status 1 on failure.
//   image_bench convert IN OUT FORMAT MAXPIXEL QUALITY   (FORMAT: jpeg, png, heic, tiff, gif, bmp)
//   image_bench upscale IN OUT FACTOR [DENOISE SHARPEN]
//   image_bench cutout IN OUT [crop]
#include "Engine/analysis/BackgroundRemoval.h"
#include "Engine/analysis/Upscaler.h"
#include "Engine/core/ToolError.h"
#include "Engine/image/ImageFormat.h"
#include "Engine/image/ImageTools.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        const QString what = args.value(0);
        if (what == "convert" && args.size() == 6) {
            const auto format = ImageFormat::fromRawValue(args[3]);
            if (!format)
                return 2;
            ImageTools::convert(args[1], args[2], *format, args[4].toInt(), args[5].toDouble());
        } else if (what == "upscale" && args.size() >= 4) {
            Upscaler::upscale(args[1], args[2], args[3].toDouble(), args.value(4, "0.3").toDouble(),
                              args.value(5, "0.5").toDouble());
        } else if (what == "cutout" && args.size() >= 3) {
            ImageTools::removeBackground(args[1], args[2], args.value(3) == "crop");
        } else {
            std::fputs("usage: image_bench convert|upscale|cutout …\n", stderr);
            return 2;
        }
    } catch (const ToolError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.errorDescription()));
        return 1;
    }
    return 0;
}
