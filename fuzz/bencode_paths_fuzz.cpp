// Bencoded resume data, with and without nested records.
#include "storage/bencode_paths.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (auto nesting : {bh::TBencodeNesting::Off, bh::TBencodeNesting::On}) {
        bh::TPathList exact;
        bh::CollectBencodePaths(bytes, exact, {}, nesting);
        // Paths that differ in case alone may merge in this list but not in the exact one, so it
        // can be shorter, never longer.
        bh::TPathList folded(bh::TNameComparison::CaseInsensitive);
        bh::CollectBencodePaths(bytes, folded, {}, nesting);
        if (folded.Size() > exact.Size())
            __builtin_trap();
        // A collected path is a piece of the input, so it can't be empty or outgrow it.
        for (const std::string& path : exact.Items())
            if (path.empty() || path.size() > size)
                __builtin_trap();
    }
    return 0;
}
