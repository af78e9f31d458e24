/*
 * Runs the real detection models through Reframer::subject on still pictures and checks the point
 * it returns, given as fractions of the picture's width and height. Most tests begin with
 * REQUIRE_MODELS, which fails them when a model can't be located; the last one points
 * TARVEL_MODELS_DIR at a folder without models and checks the error text.
 */
#include "ReframeFixtures.h"

#include "Engine/analysis/Reframer.h"
#include "Engine/process/ModelFiles.h"
#include "TestSupport.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage load(const QString& path)
{
    QImage image(path);
    EXPECT_FALSE(image.isNull()) << path.toStdString();
    return image;
}

} // namespace

TEST(ReframeDetector, TheLargestFaceIsFoundWhereItIs)
{
    REQUIRE_MODELS();
    const QImage photo = load(ReframeFixtures::face());
    for (bool bodies : {false, true}) {
        const Reframer::Target t = Reframer::subject(photo, bodies);
        ASSERT_TRUE(t) << "bodies " << bodies;
        EXPECT_NEAR(t->x, 0.51, 0.04);
        EXPECT_NEAR(t->y, 0.31, 0.04);
    }
    // In a wide frame, off to the right and smaller: still found, at the same spot.
    QImage wide(960, 540, QImage::Format_RGB32);
    wide.fill(QColor(70, 80, 90));
    {
        // The inner scope destroys the painter, which ends painting on the canvas before the
        // detector reads it.
        QPainter p(&wide);
        p.drawImage(QRect(600, 150, 240, 240), photo);
    }
    const Reframer::Target t = Reframer::subject(wide, false);
    ASSERT_TRUE(t);
    // The photo's face position carried over to the canvas: (600 + 122.4) / 960 = 0.7525 across
    // and (150 + 74.4) / 540 = 0.4156 down.
    EXPECT_NEAR(t->x, (600 + 0.51 * 240) / 960, 0.03);
    EXPECT_NEAR(t->y, (150 + 0.31 * 240) / 540, 0.03);
}

TEST(ReframeDetector, NobodyGivesNothing)
{
    REQUIRE_MODELS();
    for (bool bodies : {false, true})
        EXPECT_FALSE(Reframer::subject(load(ReframeFixtures::nobody()), bodies)) << "bodies " << bodies;
    QImage grey(640, 360, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    EXPECT_FALSE(Reframer::subject(grey, true));
}

TEST(ReframeDetector, UpperBodiesOnlyWhenAllowedAndNoFaceIsFound)
{
    REQUIRE_MODELS();
    const QImage players = load(ReframeFixtures::players());
    // Finding nothing here shows that the result with bodies allowed can't come from a face.
    EXPECT_FALSE(Reframer::subject(players, false));
    const Reframer::Target t = Reframer::subject(players, true);
    ASSERT_TRUE(t);
    // Horizontally on him, vertically in his upper part (head to chest).
    EXPECT_NEAR(t->x, 0.13, 0.05);
    EXPECT_GT(t->y, 0.12);
    EXPECT_LT(t->y, 0.36);
}

TEST(ReframeDetector, AMissingModelIsAClearMessage)
{
    const QByteArray saved = qgetenv("TARVEL_MODELS_DIR");
    qputenv("TARVEL_MODELS_DIR", TestSupport::freshDir("no-models").toUtf8());
    QImage grey(64, 64, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    const QString error = TestSupport::toolErrorOf([&] { Reframer::subject(grey, false); });
    // The variable belongs to the whole process, so it is put back before the check; later tests
    // would otherwise look for models in this folder.
    qputenv("TARVEL_MODELS_DIR", saved);
    EXPECT_EQ(error, "The face detection model isn't installed. Run Tarvel's set-up again to install it.");
}
