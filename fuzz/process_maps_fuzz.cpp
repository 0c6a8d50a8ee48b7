// The paths of a /proc/<pid>/maps text and of descriptor link texts, and the
// held-path test over what they give.
#include "platform/process_held_paths.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> paths;
    bh::ParseMappedPaths(text, paths);
    const size_t mapped = paths.size();
    bh::AddLinkTargetPath(text, paths);
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        // Every path is absolute, lies inside the text and, from the maps, on one line.
        if (path.empty() || path.front() != '/' || path.size() > size ||
            (i < mapped && path.find('\n') != std::string::npos))
            __builtin_trap();
    }
    const bh::THeldPaths held(paths);
    for (const std::string& path : paths)
        if (!held.IsAtOrBelowHeld(path))
            __builtin_trap();
    return 0;
}
