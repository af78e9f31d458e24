#include "Engine/analysis/LargeBlockAllocator.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <thread>
#include <vector>

namespace {
cv::Mat made(const LargeBlockAllocator& allocator, int rows, int cols, int type = CV_32F)
{
    cv::Mat mat;
    mat.allocator = const_cast<LargeBlockAllocator*>(&allocator);
    mat.create(rows, cols, type);
    return mat;
}
} // namespace

// Big blocks are kept for the next of their size while a network still holds some, and all
// go back to the system with the last one; small ones never count.
TEST(LargeBlockAllocator, KeepsBigBlocksWhileOthersLiveAndReturnsThemAll)
{
    LargeBlockAllocator allocator;
    cv::Mat held = made(allocator, 1024, 1024); // 4 MiB, like a layer's output
    EXPECT_EQ(allocator.bytesInUse(), size_t(4) << 20);
    const uchar* first = nullptr;
    {
        cv::Mat passing = made(allocator, 1000, 1000); // 3.8 MiB: a 4 MiB block
        passing.setTo(7.0f);
        first = passing.data;
        EXPECT_EQ(allocator.bytesInUse(), size_t(8) << 20);
    }
    EXPECT_EQ(allocator.bytesKept(), size_t(4) << 20);
    {
        cv::Mat again = made(allocator, 1000, 1000);
        EXPECT_EQ(again.data, first);
        again.setTo(1.5f);
        EXPECT_EQ(cv::countNonZero(again != 1.5f), 0);
        EXPECT_EQ(again.step[0], size_t(1000) * sizeof(float));
    }
    {
        cv::Mat small = made(allocator, 100, 100);
        small.setTo(2.0f);
        EXPECT_EQ(allocator.bytesInUse(), size_t(4) << 20);
    }
    held.release();
    EXPECT_EQ(allocator.bytesInUse(), 0u);
    EXPECT_EQ(allocator.bytesKept(), 0u);
}

// Memory the caller owns is wrapped, never freed or counted.
TEST(LargeBlockAllocator, WrapsTheCallersMemory)
{
    LargeBlockAllocator allocator;
    std::vector<float> own(1024 * 1024, 3.0f);
    const int sizes[] = {1024, 1024};
    size_t steps[] = {cv::Mat::AUTO_STEP, cv::Mat::AUTO_STEP};
    cv::UMatData* u = allocator.allocate(2, sizes, CV_32F, own.data(), steps, cv::ACCESS_RW, cv::USAGE_DEFAULT);
    EXPECT_EQ(u->data, reinterpret_cast<uchar*>(own.data()));
    EXPECT_EQ(steps[0], size_t(1024) * sizeof(float));
    EXPECT_EQ(allocator.bytesInUse(), 0u);
    u->refcount = 0;
    allocator.deallocate(u);
    EXPECT_EQ(own[5], 3.0f);
}

// OpenCV's worker threads allocate side by side: the books balance and the data is each
// thread's own.
TEST(LargeBlockAllocator, ThreadsAllocatingAtOnceBalance)
{
    LargeBlockAllocator allocator;
    cv::Mat held = made(allocator, 1024, 1024);
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                cv::Mat mat = made(allocator, 600 + 100 * (i % 3), 1024);
                mat.setTo(float(t));
                wrong[t] += cv::countNonZero(mat != float(t));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(wrong[t], 0) << t;
    EXPECT_EQ(allocator.bytesInUse(), size_t(4) << 20);
    held.release();
    EXPECT_EQ(allocator.bytesInUse(), 0u);
    EXPECT_EQ(allocator.bytesKept(), 0u);
}
