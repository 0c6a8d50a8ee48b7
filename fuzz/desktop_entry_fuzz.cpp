// The Exec program and Icon of a desktop entry's text.
#include "platform/uri_scheme_handler.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bh::TDesktopEntryKeys keys = bh::ReadDesktopEntryKeys(text);
    // Every key comes from one line of the text.
    if (keys.ExecProgram.size() > size || keys.Icon.size() > size ||
        keys.ExecProgram.find('\n') != std::string::npos || keys.Icon.find('\n') != std::string::npos)
        __builtin_trap();
    return 0;
}
