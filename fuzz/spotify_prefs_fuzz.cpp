// Spotify's preference file: its storage location line.
#include "storage/spotify_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string location = bh::ExtractSpotifyStorageLocation(text);
    // An empty location passes both tests. A line break inside the value would mean that the end
    // of its line was missed.
    if (location.size() > size || location.find_first_of("\r\n") != std::string::npos)
        __builtin_trap();
    return 0;
}
