// Steam's key-value text (libraryfolders.vdf, appmanifest_*.acf) as Steam or
// anyone else may have written it: every key the discovery reads, and the
// checks of the values it passes on.
#include "apps/steam_vdf.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"appid", "name", "installdir"}) {
        const std::string value = bh::ReadVdfTextValue(text, key);
        if (value.size() > size)
            __builtin_trap();
        bh::IsSteamAppId(value);
        bh::IsPlainFolderName(value);
    }
    for (const std::string& path : bh::ReadVdfTextValues(text, "path"))
        if (path.empty() || path.size() > size)
            __builtin_trap();
    return 0;
}
