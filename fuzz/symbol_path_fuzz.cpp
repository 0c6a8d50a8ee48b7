// Debugger symbol paths and DebugDiag's settings lines.
#include "apps/symbol_cache_candidates.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The semicolon separates folders, so one left inside a folder means that the text was not
    // fully split.
    for (const std::string& folder : bh::ParseSymbolPathFolders(text))
        if (folder.size() > size || folder.find(';') != std::string::npos)
            __builtin_trap();
    // Each path must stay within its settings line; it is then split in turn, where only a crash
    // counts.
    for (const std::string& path : bh::ParseDebugDiagSymbolPaths(text)) {
        if (path.size() > size || path.find_first_of("\r\n") != std::string::npos)
            __builtin_trap();
        (void)bh::ParseSymbolPathFolders(path);
    }
    return 0;
}
