#pragma once
// What a deletion, compression or refresh hands to the lifetime space-savings
// counter of the clean-up actions: the candidates with their sizes, and the
// free space of their volumes taken before.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace bh {

struct TSpaceSavingsCandidate {
    std::string Path;
    int64_t AllocatedSize = 0;
};

struct TSpaceSavingsVolumeState {
    std::string VolumePath; // the volume's root
    int64_t FreeSpace = 0;  // bytes free to the caller
};

// The path without a trailing "/" ("/" stays), the size at least 0.
inline TSpaceSavingsCandidate CreateSpaceSavingsCandidate(std::string Path, int64_t AllocatedSize) {
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return {std::move(Path), std::max<int64_t>(AllocatedSize, 0)};
}

} // namespace bh
