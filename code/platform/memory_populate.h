#pragma once
// Faulting in fresh memory in bulk.

#include <cstddef>

namespace bh {

// Makes the whole pages of the block present and writable in one step, so
// that writing it does not fault page by page. For a block about to be
// written whole; nothing happens where the kernel cannot do it.
void PopulateMemory(void* block, size_t size);

// Asks that the block's fresh pages come as huge pages where the kernel
// offers them, so that a large block about to be written faults in a few
// steps, not page by page. For a block just allocated and not yet written;
// nothing happens where the kernel cannot do it.
void AdviseHugePages(void* block, size_t size);

} // namespace bh
