// One value of Visual Studio's or Delphi's recent-project list.
#include "storage/recent_project_value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view value(reinterpret_cast<const char*>(data), size);
    const std::string path = bh::ParseRecentProjectValue(value);
    if (path.size() > size)
        __builtin_trap();
    // Trimmed at both ends.
    if (!path.empty() && (static_cast<unsigned char>(path.front()) <= ' ' ||
                          static_cast<unsigned char>(path.back()) <= ' '))
        __builtin_trap();
    return 0;
}
