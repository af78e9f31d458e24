#pragma once
#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <map>
#include <mutex>

// OpenCV's allocator for the big buffers of a network (a cut-out's layers run to tens of
// megabytes each). The standard one maps fresh memory for each and faults it in page by page,
// every layer, every photo: a fifth of a cut-out's CPU. Here blocks of 2 MiB and more are
// mapped in whole huge pages where the system allows it, and a freed block is kept for the
// next of its size (up to 512 MiB) while any big block is still in use (a loaded network holds
// some). When the last one goes, so do the kept ones. Smaller buffers go to OpenCV's own allocator.
// Thread-safe: OpenCV allocates from its worker threads.
class LargeBlockAllocator : public cv::MatAllocator {
public:
    // Makes it the allocator of every new cv::Mat in the process, once; it is never removed.
    static void install();

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override;
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override;
    void deallocate(cv::UMatData* data) const override;

    static constexpr size_t largeBlock = size_t(2) << 20;

    // For tests: bytes of big blocks in use and kept for reuse.
    size_t bytesInUse() const;
    size_t bytesKept() const;

private:
    void* take(size_t length) const;
    void give(void* block, size_t length) const;

    mutable std::mutex m_mutex;
    mutable std::multimap<size_t, void*> m_kept;
    mutable size_t m_inUse = 0;
    mutable size_t m_keptBytes = 0;
};
