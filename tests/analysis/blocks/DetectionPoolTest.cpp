#include "../reframe/ReframeFixtures.h"

#include "Engine/analysis/DetectionPool.h"
#include "Engine/analysis/SubjectDetector.h"

#include <QImage>
#include <gtest/gtest.h>

#include <mutex>
#include <numeric>
#include <vector>

// Frames go to the steady detectors, and to the helpers once they pile up: whatever the
// split, every sample gets the result a single detector gives it, and progress counts
// each one once, in order.
TEST(DetectionPool, EverySampleGetsItsOwnResultWhateverTheSplit)
{
    REQUIRE_MODELS();
    const QImage face = QImage(ReframeFixtures::face()).convertToFormat(QImage::Format_BGR888);
    const QImage nobody = QImage(ReframeFixtures::nobody()).copy(0, 0, 240, 240).convertToFormat(QImage::Format_BGR888);
    ASSERT_EQ(face.size(), QSize(240, 240));
    ASSERT_EQ(nobody.size(), face.size());
    ASSERT_EQ(face.bytesPerLine(), 240 * 3);
    ASSERT_EQ(nobody.bytesPerLine(), 240 * 3);
    SubjectDetector single(false);
    const Reframer::Target withFace = single.subject(face.constBits(), 240, 240, face.bytesPerLine());
    const Reframer::Target without = single.subject(nobody.constBits(), 240, 240, nobody.bytesPerLine());
    ASSERT_TRUE(withFace);
    ASSERT_FALSE(without);

    const qsizetype n = 40;
    const auto hasFace = [](qsizetype i) { return i % 3 != 1; };
    struct Case {
        int workers, steady;
    };
    for (const Case c : {Case {1, 1}, Case {3, 1}, Case {4, 2}, Case {3, 3}}) {
        std::mutex m;
        std::vector<qsizetype> progress;
        DetectionPool pool(c.workers, c.steady, false, 240, 240, n,
                           [&](qsizetype finished) {
                               std::lock_guard lock(m);
                               progress.push_back(finished);
                           },
                           {});
        // Fed as fast as the pool takes them, so a backlog builds and the helpers join in.
        for (qsizetype i = 0; i < n; ++i)
            pool.submit(i, (hasFace(i) ? face : nobody).constBits());
        const QList<Reframer::Target> targets = pool.finish();
        ASSERT_EQ(targets.size(), n) << c.workers << " workers, " << c.steady << " steady";
        for (qsizetype i = 0; i < n; ++i)
            EXPECT_EQ(targets[i], hasFace(i) ? withFace : without) << "sample " << i << ", " << c.workers << " workers";
        std::vector<qsizetype> expected(static_cast<size_t>(n));
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(progress, expected) << c.workers << " workers, " << c.steady << " steady";
    }
}
