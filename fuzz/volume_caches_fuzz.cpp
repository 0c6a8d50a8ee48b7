// The Disk Clean-up emulation's file (user-writable JSON): whatever it holds,
// every class read from it carries a class identifier in its braced form.
#include "platform/volume_caches.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bh::TVolumeCacheInstallation installation;
    if (!bh::ParseVolumeCacheInstallation(text, installation))
        return 0;
    for (const bh::TVolumeCacheClass& entry : installation.Classes) {
        if (entry.ClassId.size() != 38 || entry.ClassId.front() != '{' || entry.ClassId.back() != '}')
            __builtin_trap();
    }
    return 0;
}
