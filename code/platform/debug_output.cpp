#include "platform/debug_output.h"

#include <unistd.h>

namespace bh {

void OutputDebugText(const std::string& text) {
    std::string line = text + "\n";
    // One write per line, so lines of concurrent threads do not interleave.
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace bh
