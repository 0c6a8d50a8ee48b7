#pragma once
// The Windows find-data view of one name of an MFT record, as the scan tree
// takes it in.

#include "platform/file_time.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>

namespace bh {

struct TNtfsFindData {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    std::string cFileName;

    uint64_t FileSize() const { return (static_cast<uint64_t>(nFileSizeHigh) << 32) | nFileSizeLow; }
};

} // namespace bh
