// Shortcut files (.lnk) of a Windows volume, handed to liblnk as the
// discovery hands them: only the target path and the arguments are read.
#include "platform/shell_link.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bh::TShellLink link;
    bh::ParseShellLink(std::string(reinterpret_cast<const char*>(data), size), link);
    return 0;
}
