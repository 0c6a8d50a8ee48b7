/*
 * Maps private anonymous pages from the system and unmaps them on release.
 */
#include "platform/returned_pages.h"

#include <sys/mman.h>

namespace bh {

void* MapReturnedPages(size_t size) {
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED, not null.
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return block;
}

void UnmapReturnedPages(void* block, size_t size) noexcept {
    ::munmap(block, size);
}

} // namespace bh
