// A working file that may be a git-lfs pointer: any bytes give an answer,
// and a pointer written for what was read reads back the same.
#include "cleanup/git_lfs_pointer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bh::TLfsPointer pointer;
    if (!bh::ParseLfsPointer(bytes, pointer))
        return 0;
    if (pointer.Oid.size() != 64 || pointer.Size < 0)
        __builtin_trap();
    bh::TLfsPointer again;
    if (pointer.Size > 0 && (!bh::ParseLfsPointer(bh::LfsPointerText(pointer.Oid, pointer.Size), again) ||
                             again.Oid != pointer.Oid || again.Size != pointer.Size))
        __builtin_trap();
    return 0;
}
