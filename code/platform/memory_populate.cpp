#include "platform/memory_populate.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace bh {

namespace {

// Cleared once a kernel refuses the advice (older than 5.14).
std::atomic<bool> gPopulateWorks{true};

} // namespace

void PopulateMemory(void* block, size_t size) {
#ifdef MADV_POPULATE_WRITE
    if (!gPopulateWorks.load(std::memory_order_relaxed))
        return;
    static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
    if (end <= begin)
        return;
    if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        gPopulateWorks.store(false, std::memory_order_relaxed);
#else
    (void)block;
    (void)size;
#endif
}

void ReleaseMemory(void* block, size_t size) {
    static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
    // Advice only: pages a kernel keeps are freed with the block.
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void AdviseHugePages(void* block, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
    // Advice only: a kernel that refuses it leaves the block as it was.
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

} // namespace bh
