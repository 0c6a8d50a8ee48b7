#pragma once
// Faulting in fresh memory in bulk, and giving it back the same way.

#include <cstddef>

namespace bh {

// Makes the whole pages of the block present and writable in one step, so
// that writing it does not fault page by page. For a block about to be
// written whole; nothing happens where the kernel cannot do it.
void PopulateMemory(void* block, size_t size);

// Asks for the block's whole 2 MiB stretches to be backed by huge pages when
// the kernel offers them (madvise mode): one fault and one TLB entry for
// 512 pages. For large blocks that live as long as their contents.
void AdviseHugePages(void* block, size_t size);

// Gives the whole pages of a block about to be freed back to the system; a
// page touched again reads as zeros. Pages given back by many threads at once
// are not left to a process's end, which frees them on one.
void ReleaseMemory(void* block, size_t size);

} // namespace bh
