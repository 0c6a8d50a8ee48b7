#pragma once
// Faulting in fresh memory in bulk.

#include <cstddef>

namespace bh {

// Makes the whole pages of the block present and writable in one step, so
// that writing it does not fault page by page. For a block about to be
// written whole; nothing happens where the kernel cannot do it.
void PopulateMemory(void* block, size_t size);

} // namespace bh
