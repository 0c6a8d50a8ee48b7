#include "platform/debug_output.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace bh {

bool IsDebugOutputEnabled() {
    const char* value = std::getenv(kDebugOutputVariable);
    return value && *value && std::strcmp(value, "0") != 0;
}

void OutputDebugString(const std::string& text) {
    if (!IsDebugOutputEnabled())
        return;
    std::string line = text + "\n";
    // One write per line, so lines of concurrent threads do not interleave.
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace bh
