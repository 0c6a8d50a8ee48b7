// The reclaimable column of `docker system df`, and single sizes.
#include "apps/tool_caches_parsing.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A listed line must have something to reclaim, so zero traps here.
    for (const bh::TDockerReclaimableLine& line : bh::ParseDockerSystemDf(text))
        if (line.Bytes <= 0 || line.Type.find('|') != std::string::npos)
            __builtin_trap();
    int64_t bytes = 0;
    // Zero is accepted for a single size, and bytes is judged after a successful parse alone.
    if (bh::TryParseDockerSize(text, bytes) && bytes < 0)
        __builtin_trap();
    return 0;
}
