#pragma once
// Reads the central directory of a ZIP archive with libzip, opening the
// archive below its pinned folder without following a symbolic link.

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

struct TZipEntrySizes {
    std::string Name;
    uint64_t CompressedSize = 0; // Zip64 sizes where the entry has them
    uint64_t UncompressedSize = 0;
};

// Every entry of the archive, in directory order. Raises EInOutError when the
// archive cannot be opened or is no ZIP archive.
std::vector<TZipEntrySizes> ReadZipEntrySizes(const std::string& archivePath);

} // namespace bh
