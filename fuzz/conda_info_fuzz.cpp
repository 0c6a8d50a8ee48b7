// The package folders of `conda info --json`, and go env's two lines.
#include "apps/tool_caches_parsing.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The lengths are summed, not tested singly, so a parser that gave out the same stretch of
    // text repeatedly would be noticed too.
    size_t total = 0;
    for (const std::string& folder : bh::ParseCondaPackageFolders(text))
        total += folder.size();
    if (total > size)
        __builtin_trap();
    const bh::TGoEnvLines lines = bh::ParseGoEnvOutput(text);
    // Both values come out of one text, so their sizes are added before the comparison.
    if (lines.Cache.size() + lines.ModCache.size() > size ||
        lines.Cache.find_first_of("\r\n") != std::string::npos)
        __builtin_trap();
    return 0;
}
