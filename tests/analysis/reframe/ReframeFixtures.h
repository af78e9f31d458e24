#pragma once
#include <QString>

// Small crops of public photos: an astronaut portrait (NASA, public domain, from Debian's
// python3-skimage), basketball players and fruit (Debian's opencv-doc samples,
// Apache-2.0/BSD-3-Clause).
namespace ReframeFixtures {
inline QString path(const QString& name)
{
    return QStringLiteral(TARVEL_TEST_SOURCE_DIR "/../../analysis/reframe/fixtures/") + name;
}
// 240 × 240; her face is centred at about (0.51, 0.31).
inline QString face() { return path(QStringLiteral("astronaut-face.jpg")); }
// 320 × 240, grey; the player on the left is too small for the face detector, his upper
// body is not; his head is at about (0.13, 0.24).
inline QString players() { return path(QStringLiteral("players.jpg")); }
// 256 × 240 of fruit: nobody.
inline QString nobody() { return path(QStringLiteral("fruits.jpg")); }
} // namespace ReframeFixtures

#include "Engine/analysis/Reframer.h"
#include "Engine/process/ModelFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace ReframeFixtures {
inline bool modelsInstalled()
{
    return ModelFiles::locate(Reframer::faceModelFile) && ModelFiles::locate(Reframer::bodyModelFile);
}
#define REQUIRE_MODELS()                                                                                              \
    if (!ReframeFixtures::modelsInstalled())                                                                         \
    GTEST_FAIL() << "models not installed: run scripts/models.sh build/bin/Models"

// An MP4 whose index is whole (moved to the front) but whose picture data is cut off:
// ffprobe reads it, no frame decodes.
inline QString brokenClip(const QString& path)
{
    const QString whole = TestSupport::makeMedia(
        "whole-for-broken.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=3", "-c:v", "libx264",
                                 "-preset", "veryfast", "-movflags", "+faststart"});
    const QByteArray bytes = TestSupport::readFile(whole);
    const qsizetype mdat = bytes.indexOf("mdat");
    EXPECT_GT(mdat, 0);
    return TestSupport::writeFile(path, bytes.left(mdat + 4 + 200));
}

// A 1280 × 720 H.264 clip of `seconds` at 30 fps in which the astronaut's face (about 120
// pixels wide) travels from the right of the frame to the left: her photo on a wide grey
// canvas, seen through a crop window that pans across it. At time t her face is centred
// at x = facePosition(t, seconds), y ≈ 0.36.
inline QString pannedFace(const QString& name, double seconds)
{
    const QString pan = QStringLiteral("scale=360:360,pad=2560:720:900:150:color=0x5a6068,"
                                       "crop=1280:720:x='800*t/%1':y=0,format=yuv420p")
                            .arg(seconds);
    return TestSupport::makeMedia(name, {"-loop", "1", "-framerate", "30", "-t", QString::number(seconds), "-i", face(),
                                         "-vf", pan, "-c:v", "libx264", "-preset", "veryfast", "-r", "30"});
}
// The face centre's x (fraction of the frame) at time t.
inline double facePosition(double t, double seconds)
{
    return (900 + 0.51 * 360 - 800 * t / seconds) / 1280;
}
} // namespace ReframeFixtures
