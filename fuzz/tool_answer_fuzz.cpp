// The last line of a tool's answer (pip, go, dotnet) and NuGet's labelled form.
#include "cleanup/tool_cache_routines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string line = bh::LastAnswerLine(text);
    if (line.size() > size || line.find('\n') != std::string::npos)
        __builtin_trap();
    const std::string place = bh::StripNuGetLabel(line);
    if (place.size() > line.size())
        __builtin_trap();
    return 0;
}
