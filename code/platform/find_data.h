#pragma once
// One entry's information in the shape of a Windows find-data record, read
// with statx() without following a symbolic link, and the other one-file
// queries the scan tree makes when it re-reads an entry.

#include "platform/file_attributes.h"
#include "platform/file_time.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

struct TFindData {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    std::string cFileName;
    // Bytes on disk (st_blocks x 512), or -1 when the source does not know them.
    int64_t AllocationSize = -1;

    int64_t FileSize() const {
        return static_cast<int64_t>((static_cast<uint64_t>(nFileSizeHigh) << 32) | nFileSizeLow);
    }
    void SetFileSize(int64_t size) {
        nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
        nFileSizeLow = static_cast<DWORD>(static_cast<uint64_t>(size));
    }
};

struct TFileStatus;

// The find data of an entry named `name` whose status was read (a folder's
// size is 0). Reuses the record's name buffer.
void FillFindData(TFindData& findData, std::string_view name, const TFileStatus& status);

// The find data of the entry at `path` (its name is the last component).
// False with the Win32 code in `error` when it cannot be read.
bool ReadFindData(const std::string& path, TFindData& findData, DWORD* error = nullptr);

// What a handle opened on one file tells about it.
struct TFileInformation {
    DWORD dwFileAttributes = 0;
    uint64_t Device = 0;    // the file system's device number
    uint64_t FileIndex = 0; // the inode number
    uint32_t nNumberOfLinks = 0;
    int64_t AllocationSize = 0; // st_blocks x 512
};

bool QueryFileInformation(const std::string& path, TFileInformation& info, DWORD* error = nullptr);

// The bytes a file occupies on disk; false with the Win32 code otherwise.
bool QueryCompressedFileSize(const std::string& path, int64_t& size, DWORD& error);
// The allocation of a file that is not a folder; a folder fails with
// ERROR_ACCESS_DENIED, as it cannot be opened as a file.
bool QueryStandardAllocation(const std::string& path, int64_t& allocationSize, DWORD& error);
// The number of names of a file, 65535 for 65536 or more.
bool GetLinkCountByPath(const std::string& path, uint16_t& linkCount);

} // namespace bh
