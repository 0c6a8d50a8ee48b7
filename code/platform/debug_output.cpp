#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bh {

bool IsDebugOutputEnabled() {
    const char* value = std::getenv(kDebugOutputVariable);
    return value && *value && std::strcmp(value, "0") != 0;
}

void OutputDebugString(const std::string& text) {
    if (!IsDebugOutputEnabled())
        return;
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace bh
