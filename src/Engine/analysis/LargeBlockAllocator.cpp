/*
 * Gives a cv::Mat buffer of 2 MiB or more its own anonymous mapping and leaves smaller ones to
 * OpenCV's fastMalloc. allocate() and deallocate() choose by the same unrounded size, so a block
 * goes back the way it came. Behind them take() and give() share a map of freed blocks, keyed by
 * exact rounded length, and a count of bytes in use, both under one mutex.
 */
#include "Engine/analysis/LargeBlockAllocator.h"

#include <sys/mman.h>

#include <new>
#include <vector>

namespace {
// Enough for the passing buffers of the largest network we run.
constexpr size_t keepAtMost = size_t(512) << 20;

size_t roundedUp(size_t bytes)
{
    // The mask works because largeBlock is a power of two: 5 MiB becomes 6, and 4 MiB stays 4.
    return (bytes + LargeBlockAllocator::largeBlock - 1) & ~(LargeBlockAllocator::largeBlock - 1);
}
} // namespace

void LargeBlockAllocator::install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Lives as long as the process: Mats made by it may outlast any owner.
        cv::Mat::setDefaultAllocator(new LargeBlockAllocator);
    });
}

cv::UMatData* LargeBlockAllocator::allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                                            cv::AccessFlag, cv::UMatUsageFlags) const
{
    // Goes from the innermost dimension outwards: a 100 by 200 CV_32F matrix gets step[1] = 4,
    // step[0] = 800 and a total of 80000 bytes. A step given along with the caller's data replaces
    // the running total, so row padding is counted.
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
        if (step) {
            if (data && step[i] != cv::Mat::AUTO_STEP)
                total = step[i];
            else
                step[i] = total;
        }
        total *= size_t(sizes[i]);
    }
    uchar* bytes = static_cast<uchar*>(data);
    if (!bytes)
        bytes = static_cast<uchar*>(total >= largeBlock ? take(roundedUp(total)) : cv::fastMalloc(total));
    auto* u = new cv::UMatData(this);
    u->data = u->origdata = bytes;
    u->size = total;
    if (data)
        u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
}

bool LargeBlockAllocator::allocate(cv::UMatData* data, cv::AccessFlag, cv::UMatUsageFlags) const
{
    return data != nullptr;
}

void LargeBlockAllocator::deallocate(cv::UMatData* u) const
{
    if (!u)
        return;
    // Memory that came from the caller is left alone; only the UMatData describing it is deleted.
    if (!(u->flags & cv::UMatData::USER_ALLOCATED) && u->origdata) {
        if (u->size >= largeBlock)
            give(u->origdata, roundedUp(u->size));
        else
            cv::fastFree(u->origdata);
        u->origdata = nullptr;
    }
    delete u;
}

void* LargeBlockAllocator::take(size_t length) const
{
    {
        const std::lock_guard lock(m_mutex);
        // Counted before the mapping is made, so that a give() on another thread doesn't see zero
        // in the meantime and drop the kept blocks. A failed mmap takes it back.
        m_inUse += length;
        if (auto it = m_kept.find(length); it != m_kept.end()) {
            void* block = it->second;
            m_kept.erase(it);
            m_keptBytes -= length;
            return block;
        }
    }
    void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        const std::lock_guard lock(m_mutex);
        m_inUse -= length;
        throw std::bad_alloc();
    }
    ::madvise(block, length, MADV_HUGEPAGE); // a hint: without it, ordinary pages
    return block;
}

void LargeBlockAllocator::give(void* block, size_t length) const
{
    // Blocks are gathered here and unmapped after the lock is released, so other threads don't
    // wait for munmap.
    std::vector<std::pair<void*, size_t>> unmap;
    {
        const std::lock_guard lock(m_mutex);
        m_inUse -= length;
        if (m_inUse > 0 && m_keptBytes + length <= keepAtMost) {
            m_kept.emplace(length, block);
            m_keptBytes += length;
        } else {
            unmap.emplace_back(block, length);
            if (m_inUse == 0) {
                for (const auto& [size, kept] : m_kept)
                    unmap.emplace_back(kept, size);
                m_kept.clear();
                m_keptBytes = 0;
            }
        }
    }
    for (const auto& [address, size] : unmap)
        ::munmap(address, size);
}

size_t LargeBlockAllocator::bytesInUse() const
{
    const std::lock_guard lock(m_mutex);
    return m_inUse;
}

size_t LargeBlockAllocator::bytesKept() const
{
    const std::lock_guard lock(m_mutex);
    return m_keptBytes;
}
