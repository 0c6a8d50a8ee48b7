// INI values with backslash escapes, and whole INI files.
#include "storage/ini_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string value = bh::UnescapeIniValue(text);
    // A value never holds a NUL: it would cut a path at the system call.
    if (value.find('\0') != std::string::npos)
        __builtin_trap();
    bh::TIniSettingsFile file = bh::TIniSettingsFile::Parse(text);
    std::string escaped = bh::ReadEscapedIniString(file, "BitTorrent", "Session\\DefaultSavePath");
    if (escaped.find('\0') != std::string::npos)
        __builtin_trap();
    (void)file.ReadBool("Preferences", "Downloads\\TempPathEnabled", false);
    return 0;
}
